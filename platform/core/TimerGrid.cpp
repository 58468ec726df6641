#include "platform/core/TimerGrid.h"

#include <algorithm>
#include <stdexcept>

namespace platform::core {

TimerGrid::TimerGrid(Duration earlyTolerance) : earlyTolerance_(earlyTolerance) {}

TimerGrid::Id TimerGrid::start(Duration now, Duration interval, Task tick)
{
    if (interval <= Duration::zero())
        throw std::invalid_argument("startTimer: the interval must be positive");
    const Id id = nextId_++;
    State state{now, interval, 1, std::make_shared<const Task>(std::move(tick))};
    schedule_.emplace(state.due(), id);
    timers_.emplace(id, std::move(state));
    return id;
}

void TimerGrid::stop(Id id) noexcept
{
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    schedule_.erase(Key{it->second.due(), id});
    timers_.erase(it);
}

std::optional<TimerGrid::Duration> TimerGrid::nextDeadline() const
{
    if (schedule_.empty())
        return std::nullopt;
    return schedule_.begin()->first;
}

std::optional<TimerGrid::Duration> TimerGrid::deadline(Id id) const
{
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return std::nullopt;
    return it->second.due();
}

std::shared_ptr<const TimerGrid::Task> TimerGrid::takeDue(Duration now)
{
    if (schedule_.empty())
        return nullptr;
    const auto [due, id] = *schedule_.begin();
    const auto timer = timers_.find(id);
    if (due > now + std::min(earlyTolerance_, timer->second.interval / 2))
        return nullptr;
    return moveOn(timer, now);
}

std::shared_ptr<const TimerGrid::Task> TimerGrid::take(Id id, Duration now)
{
    const auto timer = timers_.find(id);
    if (timer == timers_.end())
        return nullptr;
    return moveOn(timer, now);
}

bool TimerGrid::deliverDue(Duration now)
{
    const std::shared_ptr<const Task> tick = takeDue(now);
    if (!tick)
        return false;
    (*tick)();
    return true;
}

std::shared_ptr<const TimerGrid::Task> TimerGrid::moveOn(std::map<Id, State>::iterator timer,
                                                         Duration now)
{
    State& state = timer->second;
    schedule_.erase(Key{state.due(), timer->first});
    // The tick taken now stands for every grid point passed up to `now`: the next one is the
    // first after it. A grid point still ahead stays, however close: a tick that came late
    // behind another must not cost the next its turn.
    const std::int64_t passed = (now - state.start) / state.interval;
    state.next = std::max(state.next + 1, passed + 1);
    schedule_.emplace(state.due(), timer->first);
    return state.tick; // shared, so that a tick that stops its own timer keeps running
}

} // namespace platform::core
