#pragma once

#include "platform/core/TimerGrid.h"
#include "platform/win32/WindowsApi.h"

#include <chrono>
#include <functional>

namespace platform::win32 {

// The loop's periodic timers, multiplexed on one SetTimer timer of the loop's window.
//
// Each timer keeps its own grid (core::TimerGrid, on the performance counter): tick k is due
// at start + k * interval. The Windows timer is re-armed after every tick for the earliest
// due tick, so the error of one WM_TIMER (the system's timer granularity, about 16 ms on
// Windows, about 1 ms under Wine) never adds up: every tick lands within that granularity of
// its grid point, however long the program runs. A tick overrun while the thread was busy is
// delivered once, late, and the timer goes on with the next grid point after now. Ticks due
// at the same moment run in start order, each in a WM_TIMER of its own, so the loop reads its
// messages between any two ticks.
class TimerQueueWin32 {
public:
    using Tick = std::function<void()>;
    using Id = core::TimerGrid::Id;

    TimerQueueWin32(HWND window, UINT_PTR timerId);
    ~TimerQueueWin32();
    TimerQueueWin32(const TimerQueueWin32&) = delete;
    TimerQueueWin32& operator=(const TimerQueueWin32&) = delete;

    Id add(std::chrono::milliseconds interval, Tick tick);
    // No tick of the timer runs once this has returned, even if one is due right now.
    void remove(Id id) noexcept;

    // Runs the earliest tick that is due, unless `stop` is set, and re-arms for the next (the
    // window's WM_TIMER for the queue's timer id). Ticks may run nested loops (a modal box) that
    // call this again, and may add or remove timers.
    void onTimer(const bool& stop);

private:
    bool rearm(); // false when the system refused the timer

    HWND window_;
    UINT_PTR timerId_;
    core::TimerGrid grid_;
};

} // namespace platform::win32
