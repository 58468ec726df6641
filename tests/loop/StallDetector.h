#pragma once

#include "tests/support/AlarmThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

namespace ambrix::test {

// Sees when the machine did not run this process: a thread of its own sleeps in short steps and
// notes every wake-up that came much later than it asked for (a stall), such as a loaded
// machine causes. A time measured on a real loop that came late by no more than the machine had
// stalled the process until then says nothing about the loop. Times are milliseconds on the
// clock `now` (which any thread may call).
class StallDetector {
public:
    static constexpr std::chrono::milliseconds kStep{5};
    static constexpr double kLateness = 2; // ms past the step after which a wake-up is a stall
    static constexpr double kResume = 5; // ms from the end of a stall to what it held up

    explicit StallDetector(std::function<double()> now)
        : now_(std::move(now)),
          asked_(now_() + static_cast<double>(kStep.count())),
          thread_(kStep, std::bind_front(&StallDetector::wokeUp, this),
                  AlarmThread::Repeat::UntilDestroyed)
    {
    }

    // How long the process had been stalled, counted from `from` at the earliest, when it went
    // on at `to` (or at most kResume before): how much of the lateness of something due at
    // `from` that came at `to` the machine explains. A stall that ended well before it came
    // explains none: the process ran, and it still did not come.
    double stalledUntil(double from, double to) const
    {
        double stalled = 0;
        const std::size_t count = count_.load(std::memory_order_acquire);
        for (std::size_t i = 0; i < count; ++i)
            if (stalls_[i].to >= to - kResume)
                stalled = std::max(stalled,
                                   std::min(to, stalls_[i].to) - std::max(from, stalls_[i].from));
        return stalled;
    }

    std::size_t stalls() const { return count_.load(std::memory_order_acquire); }

    double longest() const
    {
        double longest = 0;
        for (std::size_t i = 0; i < stalls(); ++i)
            longest = std::max(longest, stalls_[i].to - stalls_[i].from);
        return longest;
    }

private:
    struct Stall {
        double from; // when the thread asked to wake up
        double to; // when it did
    };

    // On the detector's thread only; the others read what count_ publishes.
    void wokeUp()
    {
        const double woke = now_();
        const std::size_t count = count_.load(std::memory_order_relaxed);
        if (woke - asked_ > kLateness && count < stalls_.size()) {
            stalls_[count] = {asked_, woke};
            count_.store(count + 1, std::memory_order_release);
        }
        asked_ = now_() + static_cast<double>(kStep.count());
    }

    std::function<double()> now_;
    double asked_;
    std::array<Stall, 16384> stalls_{}; // once full, later stalls forgive nothing
    std::atomic<std::size_t> count_{0};
    AlarmThread thread_; // last: started once the rest is made, and ended before it goes
};

} // namespace ambrix::test
