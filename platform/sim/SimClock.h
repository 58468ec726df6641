#pragma once

#include "platform/EventLoop.h"
#include "platform/core/TimerGrid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace platform::sim {

using Millis = std::int64_t;

// The simulated event loop: a virtual clock, in milliseconds from 0, that moves only when the
// test moves it (advanceTo/advanceBy) or when run() is dispatching. Events due at the same
// moment run in the order they were scheduled; a timer's tick k falls at start + k * interval
// (the timers' grid, on the virtual clock), and is scheduled when the tick before it is taken.
//
// A handler that moves the clock (advanceBy from inside a tick, a posted task or an action) is
// busy for that long: nothing is dispatched meanwhile. What came due in that time (posted
// tasks, actions, a quit()) is handled after it returns, in order; a tick that the handler
// overran waits its turn behind them and comes once, late; the grid points it passed are
// dropped, and the ticks after it fall on the grid again.
class SimClock final : public EventLoop {
public:
    SimClock();
    ~SimClock() override;

    Millis now() const { return now_; }

    // Runs every event due up to `time`, in order, then leaves the clock at `time`. Called
    // from inside a handler, only moves the clock: the handler spends that time.
    void advanceTo(Millis time);
    void advanceBy(Millis duration) { advanceTo(now_ + duration); }

    // Schedules a test's action at a virtual time (not before now).
    void at(Millis time, Task action);

    // run() dispatches events in order until quit(); a run that would go on past `limit`
    // virtual milliseconds throws std::logic_error (a test that forgot to close the program).
    void setRunLimit(Millis limit) { runLimit_ = limit; }
    bool running() const { return running_; }

    void run() override;
    void quit() override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task tick) override;
    void post(Task task) override;

    int activeTimers() const { return static_cast<int>(timers_.size()); }

private:
    class SimTimer;
    using Key = std::tuple<Millis, std::uint64_t>; // due time, then scheduling order

    void schedule(Millis time, Task task);
    void scheduleTick(core::TimerGrid::Id timerId);
    void deliverTick(core::TimerGrid::Id timerId);
    void deferOverdueTicks();
    bool runNext(Millis until);

    Millis now_ = 0;
    std::uint64_t sequence_ = 0;
    std::map<Key, Task> queue_;
    core::TimerGrid timers_;
    std::map<core::TimerGrid::Id, Key> pendingTicks_; // each running timer's queued next tick
    bool running_ = false;
    bool dispatching_ = false; // inside an event's handler
    bool quitRequested_ = false;
    Millis runLimit_ = Millis{40} * 24 * 3600 * 1000;
};

} // namespace platform::sim
