#pragma once

#include "EventLoop.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace ambrix::test {

// A small real event loop for service tests: run() sleeps on a condition variable until a
// task is posted (from any thread) or a timer is due, and runs both on the calling thread.
class ThreadLoop final : public platform::EventLoop {
public:
    ThreadLoop() = default;
    ~ThreadLoop() override;

    void run() override;
    void quit() override;
    std::unique_ptr<platform::Timer> startTimer(std::chrono::milliseconds interval, Task tick) override;
    void post(Task task) override;

    // Runs until quit() or until `limit` has passed; false when the limit ended it.
    bool runFor(std::chrono::milliseconds limit);

private:
    using Clock = std::chrono::steady_clock;
    struct TimerEntry {
        Clock::time_point start;
        std::chrono::milliseconds interval;
        std::uint64_t next = 1; // the tick due next
        Task tick;
        Clock::time_point due() const { return start + interval * static_cast<std::int64_t>(next); }
    };
    class TimerHandle;

    void stopTimer(std::uint64_t id);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::map<std::uint64_t, std::shared_ptr<TimerEntry>> timers_; // by start order
    std::uint64_t nextTimer_ = 1;
    bool quit_ = false;
};

} // namespace ambrix::test
