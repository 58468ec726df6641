#pragma once

#include "platform/EventLoop.h"
#include "platform/core/TimerGrid.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace ambrix::test {

// A small real event loop for service tests: run() sleeps on a condition variable until a
// task is posted (from any thread) or a timer is due, and runs both on the calling thread.
// The timers' grid runs on the monotonic clock.
class ThreadLoop final : public platform::EventLoop {
public:
    ThreadLoop() = default;
    ~ThreadLoop() override;

    void run() override;
    void quit() override;
    std::unique_ptr<platform::Timer> startTimer(std::chrono::milliseconds interval,
                                                Task tick) override;
    void post(Task task) override;

    // Runs until quit() or until `limit` has passed; false when the limit ended it.
    bool runFor(std::chrono::milliseconds limit);

private:
    class TimerHandle;

    void stopTimer(platform::core::TimerGrid::Id id);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    platform::core::TimerGrid timers_; // guarded by mutex_
    bool quit_ = false;
};

} // namespace ambrix::test
