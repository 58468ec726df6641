#pragma once

#include "platform/EventLoop.h"
#include "platform/core/TimerGrid.h"
#include "platform/fltk/PostQueue.h"
#include "platform/fltk/SignalRelay.h"
#include "platform/fltk/WakeupFd.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::fltk {

// The event loop of the FLTK desktop. Each round, Fl::wait() dispatches X events and the
// watched descriptors (posted tasks and signals, eventfds added with Fl::add_fd), waiting no
// longer than the next timer deadline; then at most one due tick is delivered. So between two
// ticks the loop always reads what is pending, and an overdue tick waits its turn behind it.
// No FLTK timeout is used for the timers, because FLTK 1.3 runs every expired timeout, and one
// re-armed with no delay, inside one Fl::wait() without reading the X connection or any
// watched descriptor in between. The timers' grid runs on the monotonic clock.
// SIGINT, SIGTERM and SIGHUP end run() as quit() does. One loop at a time.
class EventLoopFltk final : public EventLoop {
public:
    EventLoopFltk();
    ~EventLoopFltk() override;
    EventLoopFltk(const EventLoopFltk&) = delete;
    EventLoopFltk& operator=(const EventLoopFltk&) = delete;

    // A quit() before run() is forgotten: run() dispatches until the next quit().
    void run() override;
    void quit() override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task tick) override;
    void post(Task task) override;

    // Called each time run() is about to return.
    void onRunEnded(std::function<void()> listener);

    // From now on, the end of run() starts the watchdog that a signal starts (see SignalRelay):
    // should this loop still be there kWatchdogSeconds later, the process ends. For a program
    // whose loop's end is its own (a close of its window ends it that way); a loop that runs
    // again and again, as in the tests, does without.
    void endProcessSoonAfterRun() { watchdogAfterRun_ = true; }

private:
    static void onWakeup(int fd, void* self);
    double secondsToNextTick() const;

    WakeupFd wakeup_; // posted tasks
    PostQueue posts_{wakeup_};
    std::shared_ptr<core::TimerGrid> timers_;
    SignalRelay signals_{[this] { quit(); }};
    std::vector<std::function<void()>> runEnded_;
    bool running_ = false;
    bool quitRequested_ = false;
    bool watchdogAfterRun_ = false;
};

} // namespace platform::fltk
