#include "platform/win32/ExitWatchdogWin32.h"

#include <algorithm>

namespace platform::win32 {

namespace {

// The process did not end as it should have: whoever waits for it can tell.
constexpr UINT kStatus = 1;

} // namespace

ExitWatchdogWin32::ExitWatchdogWin32(std::chrono::milliseconds bound, std::string message)
    : bound_(static_cast<DWORD>(
          std::clamp<std::chrono::milliseconds::rep>(bound.count(), 0, INFINITE - 1))),
      message_(std::move(message) + "\n"),
      disarmed_(CreateEventA(nullptr, TRUE, TRUE, nullptr))
{
}

ExitWatchdogWin32::~ExitWatchdogWin32()
{
    disarm();
    if (disarmed_ != nullptr)
        CloseHandle(disarmed_);
}

void ExitWatchdogWin32::arm() noexcept
{
    if (thread_ != nullptr || disarmed_ == nullptr)
        return;
    // Cleared before the thread starts: watch() would otherwise find the event still set and
    // return at once.
    ResetEvent(disarmed_);
    thread_ = CreateThread(nullptr, 0, &ExitWatchdogWin32::watch, this, 0, nullptr);
    if (thread_ == nullptr)
        SetEvent(disarmed_);
}

void ExitWatchdogWin32::disarm() noexcept
{
    if (thread_ == nullptr)
        return;
    SetEvent(disarmed_);
    // The thread reads bound_ and message_ through `this`, so it must be gone before they are.
    WaitForSingleObject(thread_, INFINITE); // it returns at once once the event is set
    CloseHandle(thread_);
    thread_ = nullptr;
}

DWORD WINAPI ExitWatchdogWin32::watch(void* parameter)
{
    const auto* self = static_cast<ExitWatchdogWin32*>(parameter);
    if (WaitForSingleObject(self->disarmed_, self->bound_) != WAIT_TIMEOUT)
        return 0;
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(err, self->message_.data(), static_cast<DWORD>(self->message_.size()), &written,
                  nullptr);
    }
    TerminateProcess(GetCurrentProcess(), kStatus);
    return 0;
}

} // namespace platform::win32
