#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace platform::fltk {

// The loop's periodic timers. EventLoopFltk's run() waits for the next deadline and delivers
// one tick per round, after FLTK has read what came in meanwhile; no FLTK timeout is used,
// because FLTK 1.3 runs every expired timeout, and one re-armed with no delay, inside one
// Fl::wait() without reading the X connection or any watched descriptor in between.
//
// Deadlines come from a monotonic clock and the timer's start, never from the moment the last
// tick was handled, so ticks do not drift. After a tick, the next one is the first grid point
// not yet passed; if the handler overran one or more grid points, the latest of them is
// delivered once, late, and the others are dropped. Ticks due together run in start order.
class TimerQueueFltk {
public:
    using Clock = std::chrono::steady_clock;
    using Task = std::function<void()>;

    TimerQueueFltk() = default;
    TimerQueueFltk(const TimerQueueFltk&) = delete;
    TimerQueueFltk& operator=(const TimerQueueFltk&) = delete;

    std::uint64_t start(Clock::duration interval, Task tick);
    void stop(std::uint64_t id);

    // The earliest deadline of a running timer; none while no timer runs.
    std::optional<Clock::time_point> nextDeadline() const;
    // Delivers the earliest tick if it is due; returns whether one was delivered.
    bool deliverDue();

private:
    struct State {
        Clock::time_point start;
        Clock::duration interval;
        std::int64_t nextTick = 1; // tick k is due at start + k * interval
        std::shared_ptr<Task> tick;
    };
    using Key = std::pair<Clock::time_point, std::uint64_t>; // deadline, then start order

    void deliver(const Key& key);
    // After tick `delivered` of timer `id`: the first grid point not passed, or the latest
    // passed one if the handler overran any.
    void scheduleAfter(std::uint64_t id, std::int64_t delivered);

    std::map<std::uint64_t, State> timers_;
    std::set<Key> schedule_;
    std::uint64_t nextId_ = 1;
};

} // namespace platform::fltk
