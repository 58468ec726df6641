#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace platform::core {

// The periodic timers of one event loop, on their grid, with the clock left to the caller:
// every time is a duration since an origin of the caller's choosing (a monotonic clock's, or
// a virtual clock's zero), passed in as `now`.
//
// Tick k of a timer falls at start + k * interval, however late an earlier tick was handled.
// A tick is taken once it is due; its timer moves on to the first grid point after `now`
// before the tick runs, so a tick overrun by a busy thread comes once, late, with the grid
// points it passed dropped, and then the timer is on its grid again. Ticks due together come
// in the order the timers were started.
//
// Because the timer has moved on before its tick runs, a tick may stop its own timer, start
// other timers, run a nested loop that takes the ticks due meanwhile, or throw: the timer
// stays scheduled for its next grid point whatever the tick does, unless it is stopped.
//
// A backend arms one wake-up for nextDeadline() and, when it fires, runs what takeDue() hands
// it. Not thread-safe: a loop whose timers are started from several threads holds its own lock
// around every call, and runs the tick it took outside that lock.
class TimerGrid {
public:
    using Duration = std::chrono::nanoseconds; // since the caller's origin
    using Task = std::function<void()>;
    using Id = std::uint64_t;

    // A tick up to `earlyTolerance` before its grid point counts as due (never more than half
    // its timer's interval): for a loop whose wait may end a little before the deadline it
    // asked for, so that it does not wake up once more just to reach it.
    explicit TimerGrid(Duration earlyTolerance = Duration::zero());
    TimerGrid(const TimerGrid&) = delete;
    TimerGrid& operator=(const TimerGrid&) = delete;

    // A timer whose first tick falls one interval after `now`. Throws std::invalid_argument
    // for an interval that is not positive.
    Id start(Duration now, Duration interval, Task tick);
    // No tick of the timer is taken after this; nothing happens for a timer not running.
    void stop(Id id) noexcept;

    bool running(Id id) const { return timers_.contains(id); }
    std::size_t size() const { return timers_.size(); }

    // The earliest grid point still to come of any running timer (it may have passed); none
    // while no timer runs.
    std::optional<Duration> nextDeadline() const;
    // The next grid point of one running timer.
    std::optional<Duration> deadline(Id id) const;

    // The tick to run now: the earliest one, if it is due at `now`; its timer has moved on.
    // Null when nothing is due.
    std::shared_ptr<const Task> takeDue(Duration now);
    // The tick of timer `id`, taken at `now` whether due or not, for a loop that orders ticks
    // among its other events itself; its timer has moved on. Null for a timer not running.
    std::shared_ptr<const Task> take(Id id, Duration now);
    // takeDue(), and runs the tick; whether one ran.
    bool deliverDue(Duration now);

private:
    struct State {
        Duration start;
        Duration interval;
        std::int64_t next = 1; // tick k is due at start + k * interval
        std::shared_ptr<const Task> tick;
        Duration due() const { return start + next * interval; }
    };
    using Key = std::pair<Duration, Id>; // deadline, then start order

    std::shared_ptr<const Task> moveOn(std::map<Id, State>::iterator timer, Duration now);

    Duration earlyTolerance_;
    std::map<Id, State> timers_;
    std::set<Key> schedule_;
    Id nextId_ = 1;
};

} // namespace platform::core
