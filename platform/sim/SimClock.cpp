#include "sim/SimClock.h"

#include <stdexcept>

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
    timers_[id] = TimerState{now_, interval.count(), 0, std::move(tick)};
    scheduleTick(id);
    return std::make_unique<SimTimer>(*this, id);
}

void SimClock::scheduleTick(std::uint64_t timerId)
{
    const TimerState& state = timers_.at(timerId);
    const Millis due = state.start + (state.ticks + 1) * state.interval;
    schedule(due, [this, timerId] {
        auto it = timers_.find(timerId);
        if (it == timers_.end())
            return; // stopped since
        ++it->second.ticks;
        scheduleTick(timerId);
        // A copy, so that a tick that stops its own timer does not pull the task from under
        // itself.
        Task tick = it->second.tick;
        tick();
    });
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
    now_ = due;
    task();
    return true;
}

void SimClock::advanceTo(Millis time)
{
    if (time < now_)
        throw std::logic_error("SimClock::advanceTo: the clock does not go back");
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
