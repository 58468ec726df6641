#pragma once

#include <chrono>
#include <functional>

struct pa_mainloop_api;
struct pa_time_event;

namespace platform::sound {

// A one-shot alarm on the libpulse event thread, made once and set again as often as needed.
// Every member is called with the mainloop locked; `ring` runs on the event thread.
class PulseTimer {
public:
    PulseTimer(pa_mainloop_api* api, std::function<void()> ring);
    ~PulseTimer();
    PulseTimer(const PulseTimer&) = delete;
    PulseTimer& operator=(const PulseTimer&) = delete;

    void start(std::chrono::microseconds delay);
    void stop();
    bool armed() const { return armed_; }

private:
    static void onTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);

    pa_mainloop_api* api_;
    std::function<void()> ring_;
    pa_time_event* event_ = nullptr;
    bool armed_ = false;
};

} // namespace platform::sound
