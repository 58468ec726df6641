/*
 * Measures time on the steady clock, runs a loop under a time limit and lets posts and close
 * requests arrive from alarm threads. One start time feeds both now() and the stall detector, so a
 * late time can be compared directly with the recorded stalls. Arrivals keep a pointer to the
 * fixture, so a test must drop them before the fixture goes.
 */
#include "tests/loop/RealLoopFixture.h"

#include "tests/support/AlarmThread.h"
#include "tests/support/LoopRunGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace ambrix::test {
namespace {

class AlarmArrival final : public Arrival {
public:
    AlarmArrival(std::chrono::milliseconds delay, std::function<void()> action)
        : alarm_(delay, std::move(action))
    {
    }

private:
    AlarmThread alarm_;
};

} // namespace

RealLoopFixture::~RealLoopFixture()
{
    std::printf("[  stalls  ] %zu seen (the longest %.0f ms); %zu late times forgiven\n",
                stalls_.stalls(), stalls_.longest(), forgiven().size());
    for (const std::string& line : forgiven())
        std::printf("[ forgiven ] %s\n", line.c_str());
}

double RealLoopFixture::sinceStart(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double RealLoopFixture::now()
{
    return sinceStart(start_);
}

double RealLoopFixture::stalledUntil(double from, double to) const
{
    // Due at 100 and seen at 180, with a stall from 90 to 178: 178 - 100 = 78 ms count, which
    // covers the 20 ms missed beyond a slack of 60.
    return stalls_.stalledUntil(from, to);
}

void RealLoopFixture::run(std::chrono::milliseconds limit)
{
    if (runLoop(loop(), limit) == LoopEnd::TimeLimit)
        ADD_FAILURE() << "the loop was not quit in time";
}

std::unique_ptr<Arrival> RealLoopFixture::postFromOutside(std::chrono::milliseconds delay,
                                                          std::vector<Task> tasks)
{
    // The captured tasks are const inside the lambda, so post() is handed each one without moving
    // it out.
    return std::make_unique<AlarmArrival>(delay, [this, tasks = std::move(tasks)] {
        for (const Task& task : tasks)
            loop().post(task);
    });
}

std::unique_ptr<Arrival> RealLoopFixture::closeFromOutside(std::chrono::milliseconds delay)
{
    return std::make_unique<AlarmArrival>(delay, [this] { sendClose(); });
}

} // namespace ambrix::test
