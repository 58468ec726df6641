#pragma once

#include "WakeupFd.h"

#include <functional>

#include <signal.h>

namespace platform::fltk {

// Turns SIGINT, SIGTERM and SIGHUP into a call of `onSignal` on the loop's thread: the handler
// only writes to an eventfd that the loop watches. SIGPIPE is ignored, so that a write to a
// closed pipe or socket fails with EPIPE instead of ending the process. One relay at a time;
// the previous dispositions come back when it is destroyed.
class SignalRelay {
public:
    explicit SignalRelay(std::function<void()> onSignal);
    ~SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

private:
    static void onReadable(int fd, void* self);

    WakeupFd wakeup_;
    std::function<void()> onSignal_;
    struct sigaction previousInt_ {};
    struct sigaction previousTerm_ {};
    struct sigaction previousHup_ {};
    struct sigaction previousPipe_ {};
};

} // namespace platform::fltk
