#pragma once

#include "platform/fltk/WakeupFd.h"

#include <functional>

#include <signal.h>

namespace platform::fltk {

// Turns SIGINT, SIGTERM and SIGHUP into a call of `onSignal` on the loop's thread: the handler
// only writes to an eventfd that the loop watches. SIGPIPE is ignored, so that a write to a
// closed pipe or socket fails with EPIPE instead of ending the process. One relay at a time;
// the previous dispositions come back when it is destroyed.
//
// A signal always ends the process: the first one also starts a watchdog (alarm(2)). Should the
// relay still be there kWatchdogSeconds later, whatever holds things up (the loop's thread
// stuck in a call, a teardown that hangs), a line on stderr names the signal and the process
// ends at once with status 128 + the signal's number, as a shell reports a process that the
// signal itself ended. Destroying the relay stops the watchdog: the platform takes the loop
// down last, after everything else that could hang. The watchdog owns SIGALRM meanwhile.
// startWatchdogForRunEnd() starts the same watchdog for an end that came without a signal (a
// window's close); its line says so and the status is then 0: the request was met, late.
class SignalRelay {
public:
    static constexpr unsigned kWatchdogSeconds = 2;

    explicit SignalRelay(std::function<void()> onSignal);
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;

    // Does nothing once the watchdog is running (for a signal or an earlier call).
    void startWatchdogForRunEnd();
    SignalRelay& operator=(const SignalRelay&) = delete;

private:
    static void onReadable(int fd, void* self);

    WakeupFd wakeup_;
    std::function<void()> onSignal_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousHup_ {};
    struct sigaction previousPipe_ {};
    struct sigaction previousAlrm_ {};
};

} // namespace platform::fltk
