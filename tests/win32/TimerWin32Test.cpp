// What the Win32 timers keep beyond the loop's contract (tests/loop).
#include "platform/win32/EventLoopWin32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using platform::win32::EventLoopWin32;

namespace {

TEST(TimerWin32, ATimerMayOutliveItsLoop)
{
    std::unique_ptr<platform::Timer> timer;
    {
        EventLoopWin32 loop{[](std::string_view) {}};
        timer = loop.startTimer(10ms, [] {});
    }
    timer.reset(); // nothing left to stop; must not touch the loop
}

} // namespace
