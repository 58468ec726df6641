/*
 * Runs libpulse's threaded mainloop and lets another thread sleep on it until a condition holds or
 * a deadline passes. The sleeper is woken through signal(), either by a callback or by ring() when
 * the alarm goes off. A wake-up proves nothing by itself: the condition and the clock are looked
 * at again each time.
 */
#include "platform/sound/pulse/PulseMainloop.h"

#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace platform::sound {

namespace {

struct Alarm {
    PulseMainloop* loop = nullptr;
    bool rang = false;
};

void ring(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata)
{
    auto* alarm = static_cast<Alarm*>(userdata);
    alarm->rang = true;
    alarm->loop->signal();
}

} // namespace

std::unique_ptr<PulseMainloop> PulseMainloop::create()
{
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (loop == nullptr)
        return nullptr;
    pa_threaded_mainloop_set_name(loop, "ambrix-pulse");
    if (pa_threaded_mainloop_start(loop) < 0) {
        pa_threaded_mainloop_free(loop);
        return nullptr;
    }
    return std::unique_ptr<PulseMainloop>(new PulseMainloop(loop));
}

PulseMainloop::~PulseMainloop()
{
    // Stopping joins the thread, so the lock must not be held here.
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

PulseMainloop::Lock::Lock(PulseMainloop& loop) : loop_(loop)
{
    pa_threaded_mainloop_lock(loop_.loop_);
}

PulseMainloop::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(loop_.loop_);
}

pa_mainloop_api* PulseMainloop::api() const
{
    return pa_threaded_mainloop_get_api(loop_);
}

void PulseMainloop::signal()
{
    pa_threaded_mainloop_signal(loop_, 0);
}

bool PulseMainloop::waitUntil(PulseClock::time_point deadline, const std::function<bool()>& done)
{
    // libpulse's public time events run on the wall clock; the deadline is kept on the
    // monotonic one, and the alarm set again should the wall clock have jumped.
    const auto alarmTime = [deadline] {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - PulseClock::now());
        timeval when{};
        pa_gettimeofday(&when);
        // A deadline just passed counts as 0; cast unsigned, a negative remainder would become a
        // huge delay.
        pa_timeval_add(&when, static_cast<pa_usec_t>(std::max<std::int64_t>(left.count(), 0)));
        return when;
    };
    Alarm alarm{this, false};
    pa_mainloop_api* a = api();
    pa_time_event* event = nullptr;
    // Tested with the lock held, so no callback can signal between the test and the wait.
    while (!done() && PulseClock::now() < deadline) {
        const timeval when = alarmTime();
        if (event == nullptr)
            event = a->time_new(a, &when, ring, &alarm);
        else if (alarm.rang)
            a->time_restart(event, &when);
        // Set again only by ring(), so other wake-ups leave a pending alarm as it is.
        alarm.rang = false;
        pa_threaded_mainloop_wait(loop_);
    }
    // The event points at the alarm on this stack and must be gone before returning.
    if (event != nullptr)
        a->time_free(event);
    return done();
}

} // namespace platform::sound
