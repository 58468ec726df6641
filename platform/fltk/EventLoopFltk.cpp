#include "platform/fltk/EventLoopFltk.h"

#include "platform/fltk/TimerFltk.h"

#include <FL/Fl.H>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace platform::fltk {

namespace {

constexpr double kForever = 1e20; // FLTK's own "no timeout"

// Fl::wait() is measured in double seconds and may end a little before our monotonic
// deadline; a deadline this close counts as reached, which saves a wake-up.
constexpr auto kEarlyTolerance = std::chrono::milliseconds(1);

core::TimerGrid::Duration monotonicNow()
{
    return std::chrono::steady_clock::now().time_since_epoch();
}

} // namespace

double EventLoopFltk::secondsToNextTick() const
{
    const auto deadline = timers_->nextDeadline();
    if (!deadline)
        return kForever;
    const std::chrono::duration<double> left = *deadline - monotonicNow();
    return std::max(0.0, left.count());
}

EventLoopFltk::EventLoopFltk() : timers_(std::make_shared<core::TimerGrid>(kEarlyTolerance))
{
    Fl::add_fd(wakeup_.fd(), FL_READ, onWakeup, this);
}

EventLoopFltk::~EventLoopFltk()
{
    Fl::remove_fd(wakeup_.fd());
}

void EventLoopFltk::run()
{
    if (running_)
        throw std::logic_error("EventLoopFltk::run: already running");
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(running_);

    quitRequested_ = false;
    // One tick per round at most, and each round reads the X connection and the watched
    // descriptors (signals, posted tasks) first: Fl::wait(0) when a tick is already overdue.
    while (!quitRequested_) {
        Fl::wait(secondsToNextTick());
        if (!quitRequested_)
            timers_->deliverDue(monotonicNow());
    }
    if (watchdogAfterRun_)
        signals_.startWatchdogForRunEnd(); // before anything of the teardown, which may hang
    for (const auto& listener : runEnded_)
        listener();
}

void EventLoopFltk::quit()
{
    // Everything that can call this runs inside one round of run(), which looks at the flag
    // before it waits again.
    quitRequested_ = true;
}

std::unique_ptr<Timer> EventLoopFltk::startTimer(std::chrono::milliseconds interval, Task tick)
{
    const core::TimerGrid::Id id = timers_->start(monotonicNow(), interval, std::move(tick));
    return std::make_unique<TimerFltk>(timers_, id);
}

void EventLoopFltk::post(Task task)
{
    posts_.push(std::move(task));
}

void EventLoopFltk::onRunEnded(std::function<void()> listener)
{
    runEnded_.push_back(std::move(listener));
}

void EventLoopFltk::onWakeup(int, void* self)
{
    auto* loop = static_cast<EventLoopFltk*>(self);
    loop->wakeup_.drain();
    loop->posts_.runPending();
}

} // namespace platform::fltk
