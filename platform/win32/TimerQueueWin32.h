#pragma once

#include "platform/core/TimerGrid.h"
#include "platform/win32/WindowsApi.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace platform::win32 {

// The loop's periodic timers, multiplexed on one SetTimer timer of the loop's window.
//
// Each timer keeps its own grid (core::TimerGrid, on the performance counter): tick k is due
// at start + k * interval. The Windows timer is re-armed after every tick for the earliest
// due tick, so the error of one WM_TIMER (the system's timer granularity, about 16 ms on
// Windows, about 1 ms under Wine) never adds up: every tick lands within that granularity of
// its grid point, however long the program runs. A tick overrun while the thread was busy is
// delivered once, late, and the timer goes on with the next grid point after now.
//
// Ticks due together at one WM_TIMER (a batch) run in start order, each in a WM_TIMER of its
// own, so the loop reads its messages between any two ticks. The WM_TIMERs of a batch come at
// least USER_TIMER_MINIMUM apart: were each tick judged against the moment it runs, a batch
// that came late, shortly before the next grid point, would see the first timer keep that
// point and the others lose it, and the first would tick twice before the others ("aab"). So
// the ticks of a batch are judged against the batch's own clock: the time it was found due,
// plus the time the thread has since spent running its ticks and the loop's tasks. What the
// loop only waits for between them (the system's timer, another process) drops no grid point.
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

    // The loop's thread busy with something other than a tick (posted tasks), from busyFrom()
    // to busyUntilNow(): the batch under way counts it, as it counts its own ticks; a batch
    // that began meanwhile (in a nested loop) does not.
    struct Busy {
        std::uint64_t batch;
        std::chrono::microseconds began;
    };
    Busy busyFrom() const noexcept;
    void busyUntilNow(const Busy& busy) noexcept;

private:
    bool rearm(); // false when the system refused the timer
    std::shared_ptr<const core::TimerGrid::Task> takeNext(std::chrono::microseconds now);
    void formBatch(std::chrono::microseconds now);

    HWND window_;
    UINT_PTR timerId_;
    core::TimerGrid grid_;
    std::map<Id, std::chrono::microseconds> intervals_; // the running timers, in start order
    std::deque<Id> batch_; // its ticks still to run, in order
    std::chrono::microseconds batchClock_{0}; // see above
    std::uint64_t batchNumber_ = 0; // a tick's time counts only for the batch it belongs to
};

} // namespace platform::win32
