// GoogleTest's Notification for the win32 thread model (see gtest/internal/custom/gtest-port.h).
#include <gtest/gtest.h>

#if GTEST_HAS_NOTIFICATION_

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace testing::internal {

// Manual-reset and initially unsignalled: once Notify() has set it, it stays set, so all waiting
// threads are released and a wait that begins later returns at once.
Notification::Notification() : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

Notification::~Notification()
{
    CloseHandle(event_);
}

void Notification::Notify()
{
    SetEvent(event_);
}

void Notification::WaitForNotification()
{
    WaitForSingleObject(event_, INFINITE);
}

} // namespace testing::internal

#endif
