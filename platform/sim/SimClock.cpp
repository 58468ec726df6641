#include "sim/SimClock.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform::sim {

class SimClock::SimTimer final : public Timer {
public:
    SimTimer(SimClock& clock, std::uint64_t id) : clock_(clock), id_(id) {}
    ~SimTimer() override { clock_.timers_.erase(id_); }

private:
    SimClock& clock_;
    std::uint64_t id_;
};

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
    const std::uint64_t id = nextTimerId_++;
    timers_[id] = TimerState{now_, interval.count(), std::move(tick), {}};
    scheduleTick(id, 1, now_ + interval.count());
    return std::make_unique<SimTimer>(*this, id);
}

void SimClock::scheduleTick(std::uint64_t timerId, std::int64_t index, Millis time)
{
    TimerState& state = timers_.at(timerId);
    state.pending = Key{time, sequence_};
    schedule(time, [this, timerId, index] { deliverTick(timerId, index); });
}

void SimClock::deliverTick(std::uint64_t timerId, std::int64_t index)
{
    auto it = timers_.find(timerId);
    if (it == timers_.end())
        return; // stopped since
    TimerState& state = it->second;
    // A tick that waited behind a slow handler stands for every grid point passed meanwhile.
    index = std::max(index, (now_ - state.start) / state.interval);
    // The next grid point is queued before the handler runs, so that it keeps its place among
    // what the handler schedules for the same moment.
    scheduleTick(timerId, index + 1, state.start + (index + 1) * state.interval);
    // A copy, so that a tick that stops its own timer does not pull the task from under itself.
    Task tick = state.tick;
    tick();
}

void SimClock::deferOverdueTicks()
{
    // In the order they were queued, so that timers due together keep their order.
    std::vector<std::pair<Key, std::uint64_t>> overdue;
    for (const auto& [id, state] : timers_)
        if (std::get<0>(state.pending) < now_)
            overdue.emplace_back(state.pending, id);
    std::sort(overdue.begin(), overdue.end());
    for (const auto& [key, id] : overdue) {
        auto node = queue_.extract(key);
        if (node.empty())
            continue;
        timers_.at(id).pending = Key{now_, sequence_};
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
    while (runNext(time)) {
    }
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
            throw std::logic_error("SimClock::run: nothing left to happen, the loop would block forever");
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
