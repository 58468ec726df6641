#include "TimerQueueFltk.h"

#include <algorithm>
#include <stdexcept>

namespace platform::fltk {

namespace {

// The loop's wait is measured in FLTK's double seconds and may end a little before our
// monotonic deadline; a deadline this close counts as reached, which saves a wake-up.
constexpr auto kEarlyTolerance = std::chrono::milliseconds(1);

} // namespace

std::uint64_t TimerQueueFltk::start(Clock::duration interval, Task tick)
{
    if (interval <= Clock::duration::zero())
        throw std::invalid_argument("startTimer: the interval must be positive");
    const std::uint64_t id = nextId_++;
    State state{Clock::now(), interval, 1, std::make_shared<Task>(std::move(tick))};
    schedule_.emplace(state.start + interval, id);
    timers_.emplace(id, std::move(state));
    return id;
}

void TimerQueueFltk::stop(std::uint64_t id)
{
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    const State& state = it->second;
    schedule_.erase(Key{state.start + state.nextTick * state.interval, id});
    timers_.erase(it);
}

std::optional<TimerQueueFltk::Clock::time_point> TimerQueueFltk::nextDeadline() const
{
    if (schedule_.empty())
        return std::nullopt;
    return schedule_.begin()->first;
}

bool TimerQueueFltk::deliverDue()
{
    if (schedule_.empty() || schedule_.begin()->first > Clock::now() + kEarlyTolerance)
        return false;
    deliver(*schedule_.begin());
    return true;
}

void TimerQueueFltk::deliver(const Key& key)
{
    const Key delivering = key; // `key` lives in the schedule that the erase below changes
    schedule_.erase(delivering);
    const std::uint64_t id = delivering.second;
    State& state = timers_.at(id);
    // A tick that waited behind another timer's slow handler stands for every grid point
    // passed meanwhile: one late tick, not one for each.
    const std::int64_t passed = (Clock::now() - state.start) / state.interval;
    state.nextTick = std::max(state.nextTick, passed);
    const std::shared_ptr<Task> tick = state.tick; // a handler may stop its own timer
    // Scheduled once the handler has returned (or thrown), from the time it took.
    struct Next {
        TimerQueueFltk& queue;
        std::uint64_t id;
        std::int64_t delivered;
        ~Next() { queue.scheduleAfter(id, delivered); }
    } next{*this, id, state.nextTick};
    (*tick)();
}

void TimerQueueFltk::scheduleAfter(std::uint64_t id, std::int64_t delivered)
{
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return; // stopped by its own tick
    State& state = it->second;
    const std::int64_t passed = (Clock::now() - state.start) / state.interval;
    state.nextTick = std::max(delivered + 1, passed);
    schedule_.emplace(state.start + state.nextTick * state.interval, id);
}

} // namespace platform::fltk
