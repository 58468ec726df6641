#include "platform/win32/EventLoopWin32.h"

#include "platform/win32/TimerWin32.h"

#include <string>

namespace platform::win32 {

namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr UINT_PTR kTimerId = 1;

} // namespace

EventLoopWin32::EventLoopWin32(FatalReporter reportFatal)
    : reportFatal_(std::move(reportFatal)),
      window_(*this, [this](UINT m, WPARAM w, LPARAM l) { return handleMessage(m, w, l); }),
      timers_(std::make_shared<TimerQueueWin32>(window_.handle(), kTimerId))
{
}

EventLoopWin32::~EventLoopWin32()
{
    CriticalSectionWin32::Lock lock(lock_);
    closed_ = true;
    tasks_.clear();
}

void EventLoopWin32::run()
{
    if (endingBound_)
        endingBound_->disarm(); // it runs again: this was not the end
    running_ = true;
    MSG msg;
    while (!quit_ && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // The WM_QUIT that quit() posted must not end the next modal box or loop of this thread.
    PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    running_ = false;
    quit_ = false;
    if (endingBound_)
        endingBound_->arm();
}

void EventLoopWin32::boundEnding(std::chrono::milliseconds bound, std::string message)
{
    endingBound_ = std::make_unique<ExitWatchdogWin32>(bound, std::move(message));
}

void EventLoopWin32::endingWaitsForUser() noexcept
{
    if (endingBound_)
        endingBound_->disarm();
}

void EventLoopWin32::quit()
{
    quit_ = true;
    if (!running_)
        return;
    PostQuitMessage(0);
    // The end starts here, at a close of the window or a signal's quit, not once the handler that
    // asked for it has returned: what it still does is within the bound too.
    if (endingBound_)
        endingBound_->arm();
}

std::unique_ptr<Timer> EventLoopWin32::startTimer(std::chrono::milliseconds interval, Task tick)
{
    const TimerQueueWin32::Id id = timers_->add(interval, std::move(tick));
    return std::make_unique<TimerWin32>(timers_, id);
}

void EventLoopWin32::post(Task task)
{
    CriticalSectionWin32::Lock lock(lock_);
    if (closed_)
        return;
    tasks_.push_back(std::move(task));
    if (!wakePosted_)
        wakePosted_ = PostMessageA(window_.handle(), kRunTasks, 0, 0) != 0;
}

void EventLoopWin32::wakeIfQueued()
{
    CriticalSectionWin32::Lock lock(lock_);
    if (!tasks_.empty() && !wakePosted_)
        wakePosted_ = PostMessageA(window_.handle(), kRunTasks, 0, 0) != 0;
}

void EventLoopWin32::runTasks()
{
    // Only the tasks queued when this began run now; what they post waits for the next wake.
    std::size_t count = 0;
    {
        CriticalSectionWin32::Lock lock(lock_);
        count = tasks_.size();
        wakePosted_ = false;
    }
    // A batch of ticks under way counts the time the tasks take (TimerQueueWin32).
    const TimerQueueWin32::Busy busy = timers_->busyFrom();
    while (count-- > 0 && !quit_) {
        Task task;
        {
            CriticalSectionWin32::Lock lock(lock_);
            if (tasks_.empty())
                break;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // A task may run a nested loop (a modal box) for long: the tasks behind it must be able
        // to run in there, in their order, so a wake for them is posted before it starts.
        wakeIfQueued();
        task();
    }
    timers_->busyUntilNow(busy);
    if (quit_)
        return; // the rest waits for the next run(); its wake is still posted
    // The system makes WM_TIMER only when no posted message is waiting, so tasks that keep
    // posting tasks would starve the timers: the due ones run here, between two batches.
    bool more = false;
    {
        CriticalSectionWin32::Lock lock(lock_);
        more = !tasks_.empty();
    }
    if (more)
        timers_->onTimer(quit_);
    wakeIfQueued();
}

std::optional<LRESULT> EventLoopWin32::handleMessage(UINT message, WPARAM wParam, LPARAM)
{
    if (message == kRunTasks) {
        runTasks();
        return 0;
    }
    if (message == WM_TIMER && wParam == kTimerId) {
        timers_->onTimer(quit_);
        return 0;
    }
    return std::nullopt;
}

void EventLoopWin32::callbackFailed(std::string_view what) noexcept
{
    if (!failed_) {
        failed_ = true;
        try {
            reportFatal_("The program stopped after an internal error: " + std::string(what));
        } catch (...) {
            // Nothing more can be told; the loop still quits.
        }
    }
    quit();
}

} // namespace platform::win32
