#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace platform {

// A periodic timer on the event loop. Destroying it stops it: no tick is delivered after the
// destructor returns.
class Timer {
public:
    virtual ~Timer() = default;
};

// The one event loop of the user-interface thread.
//
// Timers: tick k of a timer falls at start + k * interval, however late an earlier tick was
// handled. A tick whose time has passed while the thread was busy is delivered once, late;
// the ticks it overran are not made up, and no burst follows. Ticks of timers due at the same
// moment come in the order the timers were started.
//
// Fairness: between two runs of any timer handler the loop reads and dispatches what is
// pending (window-system events, signals, posted tasks). A tick made overdue by a slow handler
// waits its turn behind them, so a close request or a quit() that came in during a slow tick
// is acted on before the next tick; the loop never runs one overdue tick after another
// without looking at its other sources in between.
class EventLoop {
public:
    using Task = std::function<void()>;

    virtual ~EventLoop() = default;

    // Dispatches events until quit() is called; returns after the event that called it.
    virtual void run() = 0;
    virtual void quit() = 0;

    // Starts a timer whose first tick comes one interval from now. The tick runs on the loop's
    // thread; an exception must not escape it.
    virtual std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task tick) = 0;

    // Runs `task` on the loop's thread, soon, in the order posted. The only member that may be
    // called from any thread; it only queues the task, never blocks and never runs it inline,
    // so it may be called with a lock held. Tasks still queued when the loop is destroyed are
    // dropped.
    virtual void post(Task task) = 0;
};

} // namespace platform
