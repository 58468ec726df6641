#include "TimerQueueFltk.h"

#include <FL/Fl.H>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace platform::fltk {

namespace {

// FLTK measures its timeouts with the wall clock and may call one a few microseconds before
// our monotonic deadline; a deadline this close counts as reached, which saves a wake-up.
constexpr auto kEarlyTolerance = std::chrono::milliseconds(1);

} // namespace

TimerQueueFltk::~TimerQueueFltk()
{
    Fl::remove_timeout(onTimeout, this);
}

std::uint64_t TimerQueueFltk::start(Clock::duration interval, Task tick)
{
    if (interval <= Clock::duration::zero())
        throw std::invalid_argument("startTimer: the interval must be positive");
    const std::uint64_t id = nextId_++;
    State state{Clock::now(), interval, 1, std::make_shared<Task>(std::move(tick))};
    schedule_.emplace(state.start + interval, id);
    timers_.emplace(id, std::move(state));
    arm();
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
    arm();
}

void TimerQueueFltk::onTimeout(void* self)
{
    auto* queue = static_cast<TimerQueueFltk*>(self);
    queue->armed_ = false; // FLTK has dropped the timeout that called us
    // Re-armed even if a tick throws (which it must not), so that the other timers go on.
    struct Rearm {
        TimerQueueFltk& queue;
        ~Rearm() { queue.arm(); }
    } rearm{*queue};
    queue->fireDue();
}

void TimerQueueFltk::fireDue()
{
    // Only what is due now: a late tick that a handler's overrun makes due goes to the next
    // round, after the loop has looked at its other events.
    const Clock::time_point now = Clock::now() + kEarlyTolerance;
    std::vector<Key> due;
    for (const Key& key : schedule_) {
        if (key.first > now)
            break;
        due.push_back(key);
    }
    for (const Key& key : due)
        deliver(key);
}

void TimerQueueFltk::deliver(const Key& key)
{
    // An earlier handler may have stopped this timer.
    if (schedule_.erase(key) == 0)
        return;
    const std::uint64_t id = key.second;
    const std::shared_ptr<Task> tick = timers_.at(id).tick; // a handler may stop its own timer
    // Scheduled once the handler has returned (or thrown), from the time it took.
    struct Next {
        TimerQueueFltk& queue;
        std::uint64_t id;
        std::int64_t delivered;
        ~Next() { queue.scheduleAfter(id, delivered); }
    } next{*this, id, timers_.at(id).nextTick};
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

void TimerQueueFltk::arm()
{
    if (schedule_.empty()) {
        if (armed_)
            Fl::remove_timeout(onTimeout, this);
        armed_ = false;
        return;
    }
    const Clock::time_point deadline = schedule_.begin()->first;
    if (armed_ && armedFor_ == deadline)
        return;
    Fl::remove_timeout(onTimeout, this);
    const std::chrono::duration<double> delay =
        std::max(Clock::duration::zero(), deadline - Clock::now());
    Fl::add_timeout(delay.count(), onTimeout, this);
    armed_ = true;
    armedFor_ = deadline;
}

} // namespace platform::fltk
