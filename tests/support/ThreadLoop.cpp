/*
 * Queues tasks and timers under one mutex and runs both on the thread inside run(). That thread
 * drops the mutex around each callback, so a callback may itself post, quit, or start and destroy
 * timers.
 */
#include "tests/support/ThreadLoop.h"

#include "tests/support/LoopRunGuard.h"

#include <utility>

namespace ambrix::test {

namespace {

using Clock = std::chrono::steady_clock;

platform::core::TimerGrid::Duration monotonicNow()
{
    // Kept as a duration since the clock's epoch, which run() turns back into a time point of the
    // same clock for its wait.
    return Clock::now().time_since_epoch();
}

} // namespace

class ThreadLoop::TimerHandle final : public platform::Timer {
public:
    TimerHandle(ThreadLoop& loop, platform::core::TimerGrid::Id id) : loop_(loop), id_(id) {}
    // Destroying the handle stops the timer and uses the loop, so the loop must outlive it.
    ~TimerHandle() override { loop_.stopTimer(id_); }

private:
    ThreadLoop& loop_;
    platform::core::TimerGrid::Id id_;
};

ThreadLoop::~ThreadLoop() = default;

void ThreadLoop::quit()
{
    std::lock_guard lock(mutex_);
    quit_ = true;
    wake_.notify_all();
}

void ThreadLoop::post(Task task)
{
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
}

std::unique_ptr<platform::Timer> ThreadLoop::startTimer(std::chrono::milliseconds interval,
                                                        Task tick)
{
    std::lock_guard lock(mutex_);
    const auto id = timers_.start(monotonicNow(), interval, std::move(tick));
    // The new timer may be due before the deadline run() is sleeping towards.
    wake_.notify_all();
    return std::make_unique<TimerHandle>(*this, id);
}

void ThreadLoop::stopTimer(platform::core::TimerGrid::Id id)
{
    std::lock_guard lock(mutex_);
    timers_.stop(id);
}

void ThreadLoop::run()
{
    std::unique_lock lock(mutex_);
    // Lets the loop run again after an earlier quit; a quit() made before this line is forgotten.
    quit_ = false;
    while (!quit_) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            // Goes back to the quit_ test, so tasks queued behind one that quit stay for the next
            // run.
            continue;
        }
        const auto deadline = timers_.nextDeadline();
        if (!deadline) {
            wake_.wait(lock);
            continue;
        }
        // A tick whose time has passed comes once, late; the grid drops the ticks it overran.
        const auto tick = timers_.takeDue(monotonicNow());
        if (!tick) {
            wake_.wait_until(lock, Clock::time_point(*deadline));
            continue;
        }
        lock.unlock();
        (*tick)();
        lock.lock();
    }
}

bool ThreadLoop::runFor(std::chrono::milliseconds limit)
{
    return runLoop(*this, limit) == LoopEnd::Quit;
}

} // namespace ambrix::test
