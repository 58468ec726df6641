#include "platform/sound/pulse/PulseTimer.h"

#include <pulse/mainloop-api.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

namespace platform::sound {

PulseTimer::PulseTimer(pa_mainloop_api* api, std::function<void()> ring)
    : api_(api), ring_(std::move(ring))
{
}

PulseTimer::~PulseTimer()
{
    if (event_ != nullptr)
        api_->time_free(event_);
}

void PulseTimer::start(std::chrono::microseconds delay)
{
    // libpulse's public time events run on the wall clock: a jump of it moves the alarm, which
    // only makes one retry early or late.
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::max<std::int64_t>(delay.count(), 0)));
    if (event_ == nullptr)
        event_ = api_->time_new(api_, &when, onTime, this);
    else
        api_->time_restart(event_, &when);
    armed_ = event_ != nullptr;
}

void PulseTimer::stop()
{
    if (event_ != nullptr && armed_)
        api_->time_restart(event_, nullptr);
    armed_ = false;
}

void PulseTimer::onTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* me = static_cast<PulseTimer*>(self);
    // The main loop has disabled the event before calling us; ring_ may set it again.
    me->armed_ = false;
    me->ring_();
}

} // namespace platform::sound
