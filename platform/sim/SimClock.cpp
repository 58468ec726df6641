#include "platform/sim/SimClock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform::sim {

class SimClock::SimTimer final : public Timer {
public:
    SimTimer(SimClock& clock, core::TimerGrid::Id id) : clock_(clock), id_(id) {}
    ~SimTimer() override
    {
        // Its queued tick stays in the queue and finds the timer gone.
        clock_.timers_.stop(id_);
        clock_.pendingTicks_.erase(id_);
    }

private:
    SimClock& clock_;
    core::TimerGrid::Id id_;
};

namespace {

core::TimerGrid::Duration sinceZero(Millis time)
{
    return std::chrono::milliseconds(time);
}

Millis millis(core::TimerGrid::Duration time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

} // namespace

SimClock::SimClock() = default;
SimClock::~SimClock() = default;

void SimClock::schedule(Millis time, Task task)
{
    queue_.emplace(Key{time, sequence_++}, std::move(task));
}

void SimClock::at(Millis time, Task action)
{
    if (time < now_)
        throw std::logic_error("SimClock::at: that time has passed");
    schedule(time, std::move(action));
}

void SimClock::post(Task task)
{
    schedule(now_, std::move(task));
}

std::unique_ptr<Timer> SimClock::startTimer(std::chrono::milliseconds interval, Task tick)
{
    if (interval.count() <= 0)
        throw std::invalid_argument("SimClock::startTimer: interval must be positive");
    const core::TimerGrid::Id id = timers_.start(sinceZero(now_), interval, std::move(tick));
    scheduleTick(id);
    return std::make_unique<SimTimer>(*this, id);
}

void SimClock::scheduleTick(core::TimerGrid::Id timerId)
{
    const Millis time = millis(*timers_.deadline(timerId));
    pendingTicks_[timerId] = Key{time, sequence_};
    schedule(time, [this, timerId] { deliverTick(timerId); });
}

void SimClock::deliverTick(core::TimerGrid::Id timerId)
{
    // The grid takes it for every grid point passed meanwhile, if it waited behind a slow
    // handler. Null when the timer was stopped since.
    const auto tick = timers_.take(timerId, sinceZero(now_));
    if (!tick)
        return;
    // The next grid point is queued before the handler runs, so that it keeps its place among
    // what the handler schedules for the same moment.
    scheduleTick(timerId);
    (*tick)();
}

void SimClock::deferOverdueTicks()
{
    // In the order they were queued, so that timers due together keep their order.
    std::vector<std::pair<Key, std::uint64_t>> overdue;
    for (const auto& [id, pending] : pendingTicks_)
        if (std::get<0>(pending) < now_)
            overdue.emplace_back(pending, id);
    std::sort(overdue.begin(), overdue.end());
    for (const auto& [key, id] : overdue) {
        auto node = queue_.extract(key);
        if (node.empty())
            continue;
        pendingTicks_.at(id) = Key{now_, sequence_};
        node.key() = Key{now_, sequence_++};
        queue_.insert(std::move(node));
    }
}

bool SimClock::runNext(Millis until)
{
    if (queue_.empty())
        return false;
    auto first = queue_.begin();
    const Millis due = std::get<0>(first->first);
    if (due > until)
        return false;
    Task task = std::move(first->second);
    queue_.erase(first);
    now_ = std::max(now_, due); // an overdue event runs late, at the time it gets its turn
    // A handler that spent time overran the ticks that came due meanwhile: they wait behind
    // what else came due (posted tasks, actions), even if it throws.
    struct Dispatching {
        SimClock& clock;
        Millis started;
        explicit Dispatching(SimClock& c) : clock(c), started(c.now_) { clock.dispatching_ = true; }
        ~Dispatching()
        {
            clock.dispatching_ = false;
            if (clock.now_ > started)
                clock.deferOverdueTicks();
        }
    } dispatching(*this);
    task();
    return true;
}

void SimClock::advanceTo(Millis time)
{
    if (time < now_)
        throw std::logic_error("SimClock::advanceTo: the clock does not go back");
    if (dispatching_) {
        // From inside a handler: the handler is busy that long; the loop's thread dispatches
        // nothing meanwhile, and what comes due waits until the handler has returned.
        now_ = time;
        return;
    }
    while (runNext(time)) {}
    now_ = time;
}

void SimClock::run()
{
    if (running_)
        throw std::logic_error("SimClock::run: already running");
    running_ = true;
    quitRequested_ = false;
    while (!quitRequested_) {
        if (queue_.empty()) {
            running_ = false;
            throw std::logic_error(
                "SimClock::run: nothing left to happen, the loop would block forever");
        }
        if (std::get<0>(queue_.begin()->first) > runLimit_) {
            running_ = false;
            throw std::logic_error("SimClock::run: past the run limit without a quit");
        }
        runNext(runLimit_);
    }
    running_ = false;
}

void SimClock::quit()
{
    quitRequested_ = true;
}

} // namespace platform::sim
