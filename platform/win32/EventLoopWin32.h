#pragma once

#include "platform/EventLoop.h"
#include "platform/win32/CallbackGuard.h"
#include "platform/win32/CriticalSectionWin32.h"
#include "platform/win32/ExitWatchdogWin32.h"
#include "platform/win32/MessageWindowWin32.h"
#include "platform/win32/TimerQueueWin32.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::win32 {

// The thread's Win32 message loop (GetMessage / DispatchMessage).
//
// Posted tasks wait in a locked queue; the first task posted into an empty queue posts one
// message to the loop's message-only window, which runs every task queued by then. Modal loops
// of the system (a message box) dispatch that window's messages too, so timers and tasks go on
// while a box is up.
//
// quit() also posts WM_QUIT, which takes down the system's modal loops (message boxes) that
// are up, so that run() can return.
//
// An exception that reaches one of the backend's window procedures is reported with
// `reportFatal` and quits the loop: the program's state is not to be trusted after it.
class EventLoopWin32 final : public EventLoop, public CallbackFailureSink {
public:
    using FatalReporter = std::function<void(std::string_view message)>;

    explicit EventLoopWin32(FatalReporter reportFatal);
    ~EventLoopWin32() override;

    void run() override;
    void quit() override;
    std::unique_ptr<Timer> startTimer(std::chrono::milliseconds interval, Task tick) override;
    void post(Task task) override;

    // True from quit() until run() returns: a modal box that ends now was taken down by it.
    bool quitting() const { return quit_; }

    // For the program's one loop, whose end is the program's end: from each quit() (a close of
    // the window) or return of run() until run() starts again, the loop is destroyed or endingWaitsForUser(), the process ends
    // within `bound`, with `message` on standard error (see ExitWatchdogWin32).
    void boundEnding(std::chrono::milliseconds bound, std::string message);
    // The ending now waits for the user (a box), not for the system: no bound until run() ends
    // again.
    void endingWaitsForUser() noexcept;

    void callbackFailed(std::string_view what) noexcept override;

private:
    std::optional<LRESULT> handleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void runTasks();
    void wakeIfQueued();

    FatalReporter reportFatal_;
    CriticalSectionWin32 lock_;
    std::deque<Task> tasks_; // guarded by lock_
    bool wakePosted_ = false; // guarded by lock_
    bool closed_ = false; // guarded by lock_
    MessageWindowWin32 window_;
    std::shared_ptr<TimerQueueWin32> timers_;
    std::unique_ptr<ExitWatchdogWin32> endingBound_;
    bool running_ = false;
    bool quit_ = false;
    bool failed_ = false;
};

} // namespace platform::win32
