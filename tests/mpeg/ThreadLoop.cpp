/*
 * Runs posted tasks and timer ticks on the thread that calls run(), with one mutex guarding the
 * task queue, the timer map and the quit flag. Each pass of run() takes one task or, when none
 * waits, the earliest due timer, and releases the mutex around the callback so that it can call
 * post(), startTimer() or quit() itself. Those three notify the condition variable, which makes a
 * sleeping run() look again at what is due.
 */
#include "ThreadLoop.h"

#include <optional>
#include <utility>

namespace ambrix::test {

// Erases its timer from the loop when destroyed, so the loop must outlive the handle.
class ThreadLoop::TimerHandle final : public platform::Timer {
public:
    TimerHandle(ThreadLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
    ~TimerHandle() override { loop_.stopTimer(id_); }

private:
    ThreadLoop& loop_;
    std::uint64_t id_;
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

std::unique_ptr<platform::Timer> ThreadLoop::startTimer(std::chrono::milliseconds interval, Task tick)
{
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextTimer_++;
    timers_[id] = std::make_shared<TimerEntry>(TimerEntry{Clock::now(), interval, 1, std::move(tick)});
    wake_.notify_all();
    return std::make_unique<TimerHandle>(*this, id);
}

void ThreadLoop::stopTimer(std::uint64_t id)
{
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

void ThreadLoop::run()
{
    std::unique_lock lock(mutex_);
    // Clears the flag an earlier run left set; a quit() made before this point has no effect.
    quit_ = false;
    while (!quit_) {
        if (!tasks_.empty()) {
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        // The earliest due timer; among timers due together, the first started.
        std::optional<std::uint64_t> first;
        for (const auto& [id, t] : timers_) {
            if (!first || t->due() < timers_.at(*first)->due())
                first = id;
        }
        if (!first) {
            wake_.wait(lock);
            continue;
        }
        // The shared pointer keeps the entry and its tick alive if the callback destroys the
        // timer's handle.
        const auto entry = timers_.at(*first);
        if (Clock::now() < entry->due()) {
            wake_.wait_until(lock, entry->due());
            continue;
        }
        // A tick whose time has passed comes once, late; the ticks it overran are skipped.
        const auto now = Clock::now();
        // With a 10 ms interval and a wake-up at 35 ms, next goes from 1 to 4: one tick runs now
        // and the following one is due at 40 ms.
        while (entry->due() <= now)
            ++entry->next;
        lock.unlock();
        entry->tick();
        lock.lock();
    }
}

bool ThreadLoop::runFor(std::chrono::milliseconds limit)
{
    bool limited = false;
    const auto guard = startTimer(limit, [&] {
        limited = true;
        quit();
    });
    run();
    return !limited;
}

} // namespace ambrix::test
