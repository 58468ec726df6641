#pragma once

#include <chrono>
#include <functional>
#include <memory>

struct pa_threaded_mainloop;
struct pa_mainloop_api;

namespace platform::sound {

using PulseClock = std::chrono::steady_clock;

// The one libpulse event thread of the service. Everything that touches a context, a stream
// or a decoder fed by a stream does so with the loop locked: callbacks run on the thread with
// the lock held, other threads take it with Lock.
class PulseMainloop {
public:
    // Null when the thread cannot be started.
    static std::unique_ptr<PulseMainloop> create();
    // Stops the thread. Nothing may still be attached to the loop.
    ~PulseMainloop();
    PulseMainloop(const PulseMainloop&) = delete;
    PulseMainloop& operator=(const PulseMainloop&) = delete;

    class Lock {
    public:
        explicit Lock(PulseMainloop& loop);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        PulseMainloop& loop_;
    };

    pa_threaded_mainloop* get() const { return loop_; }
    pa_mainloop_api* api() const;

    // From a callback: wakes the thread blocked in waitUntil().
    void signal();

    // With the lock held, from another thread: waits until `done` holds or `deadline` passes,
    // releasing the lock meanwhile. Returns whether `done` holds.
    bool waitUntil(PulseClock::time_point deadline, const std::function<bool()>& done);

private:
    explicit PulseMainloop(pa_threaded_mainloop* loop) : loop_(loop) {}

    pa_threaded_mainloop* loop_;
};

} // namespace platform::sound
