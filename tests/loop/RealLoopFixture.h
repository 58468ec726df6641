#pragma once

#include "tests/loop/LoopFixture.h"
#include "tests/loop/StallDetector.h"

#include <chrono>

namespace ambrix::test {

// What the fixtures of the real loops share: the real clock, the run guard (LoopRunGuard.h),
// arrivals from threads of their own (AlarmThread.h), and a stall detector, whose findings
// (and the late times they forgave) it prints when it goes.
class RealLoopFixture : public LoopFixture {
public:
    ~RealLoopFixture() override;
    double now() override;
    double slack() const override { return 60; } // timer granularity and a loaded machine
    void run(std::chrono::milliseconds limit) override;
    std::unique_ptr<Arrival> postFromOutside(std::chrono::milliseconds delay,
                                             std::vector<Task> tasks) override;
    std::unique_ptr<Arrival> closeFromOutside(std::chrono::milliseconds delay) override;

protected:
    // Asks the window of makeWindow() to close, as the desktop does; called from another thread.
    virtual void sendClose() = 0;
    double stalledUntil(double from, double to) const override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    StallDetector stalls_{[start = start_] { return sinceStart(start); }};

    static double sinceStart(std::chrono::steady_clock::time_point start);
};

} // namespace ambrix::test
