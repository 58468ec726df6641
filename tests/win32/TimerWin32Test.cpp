#include "EventLoopWin32.h"

#include "LoopRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::EventLoopWin32;
using Clock = std::chrono::steady_clock; // the performance counter, as the timers use

namespace {

// Bound on how far a tick may lie from its grid point: the system's timer granularity plus a
// machine busy with other tests. A drifting timer leaves it within a few ticks.
constexpr auto kSlack = 60ms;

long long msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

class TimerWin32Test : public ::testing::Test {
protected:
    EventLoopWin32 loop{[](std::string_view message) { ADD_FAILURE() << message; }};
};

TEST_F(TimerWin32Test, TicksStayOnTheirGridWhenHandlersOrOthersKeepTheThreadBusy)
{
    constexpr int kTicks = 40;
    constexpr auto kInterval = 50ms;
    // Due just before each tick of the timer under test, and busy for a while every other time:
    // that tick is then handled late, which must not move the ticks after it.
    int busyTicks = 0;
    const auto busy = loop.startTimer(kInterval, [&] {
        if (++busyTicks % 2 == 0)
            Sleep(25);
    });
    std::vector<Clock::time_point> ticks;
    const Clock::time_point start = Clock::now();
    const auto timer = loop.startTimer(kInterval, [&] {
        ticks.push_back(Clock::now());
        if (ticks.size() % 3 == 0)
            Sleep(20); // a handler that takes a while: the next tick must not move with it
        if (ticks.size() == kTicks)
            loop.quit();
    });
    ASSERT_TRUE(runUntilQuit(loop, 30s));
    ASSERT_EQ(ticks.size(), static_cast<std::size_t>(kTicks));
    for (int k = 1; k <= kTicks; ++k) {
        const auto grid = start + k * kInterval;
        const auto tick = ticks[static_cast<std::size_t>(k - 1)];
        EXPECT_LT(std::chrono::abs(tick - grid), kSlack)
            << "tick " << k << " at " << msBetween(start, tick) << " ms, due at " << msBetween(start, grid) << " ms";
    }
}

TEST_F(TimerWin32Test, ATickOverrunByABusyThreadComesOnceLateAndTheGridGoesOn)
{
    constexpr auto kInterval = 100ms;
    std::vector<Clock::time_point> ticks;
    const Clock::time_point start = Clock::now();
    const auto timer = loop.startTimer(kInterval, [&] {
        ticks.push_back(Clock::now());
        if (ticks.size() == 2)
            Sleep(350); // busy past the grid points at 300, 400 and 500 ms
        if (ticks.size() == 5)
            loop.quit();
    });
    ASSERT_TRUE(runUntilQuit(loop, 30s));
    ASSERT_EQ(ticks.size(), 5u);
    // Tick 3 is the one overrun, delivered late (at about 550 ms) and once: the ones due at 400
    // and 500 ms are not made up. Then the timer is back on its grid, at 600 and 700 ms.
    EXPECT_GE(msBetween(start, ticks[2]), 540);
    EXPECT_LT(std::chrono::abs(ticks[3] - (start + 6 * kInterval)), kSlack) << msBetween(start, ticks[3]);
    EXPECT_LT(std::chrono::abs(ticks[4] - (start + 7 * kInterval)), kSlack) << msBetween(start, ticks[4]);
}

// Both timers overrun by one slow handler: each delivers one late tick once it returns (not one
// per grid point it missed), and from then on both tick on their grids again, without a burst.
TEST_F(TimerWin32Test, TimersOverrunBySlowHandlerComeOnceLateThenKeepTheirGrid)
{
    constexpr auto kInterval = 200ms;
    constexpr int kTicks = 14;
    std::vector<Clock::time_point> ticks[2];
    Clock::time_point returned;
    const Clock::time_point start = Clock::now();
    const auto slow = loop.startTimer(kInterval, [&] {
        ticks[0].push_back(Clock::now());
        if (ticks[0].size() == 2) {
            Sleep(1500); // past the grid points from 600 to 1800 ms
            returned = Clock::now();
        }
    });
    const auto other = loop.startTimer(kInterval, [&] {
        ticks[1].push_back(Clock::now());
        if (ticks[1].size() == kTicks)
            loop.quit();
    });
    ASSERT_TRUE(runUntilQuit(loop, 30s));
    for (const auto& timer : ticks) {
        SCOPED_TRACE(&timer == &ticks[0] ? "the slow timer" : "the other timer");
        const auto late = std::find_if(timer.begin(), timer.end(), [&](auto t) { return t >= returned; });
        ASSERT_NE(late, timer.end());
        EXPECT_LT(*late - returned, kSlack) << "the late tick waits for nothing";
        // The next grid point after the late tick, then every one after it.
        const auto first = (*late - start) / kInterval + 1;
        ASSERT_GT(timer.end() - late, 2) << "too few ticks after the late one";
        for (auto it = late + 1; it != timer.end(); ++it) {
            const auto grid = start + (first + (it - late - 1)) * kInterval;
            EXPECT_LT(std::chrono::abs(*it - grid), kSlack)
                << "tick at " << msBetween(start, *it) << " ms, due at " << msBetween(start, grid) << " ms";
        }
    }
}

TEST_F(TimerWin32Test, TimersDueTogetherTickInTheOrderTheyWereStarted)
{
    std::string order;
    std::unique_ptr<platform::Timer> first;
    std::unique_ptr<platform::Timer> second;
    std::unique_ptr<platform::Timer> third;
    first = loop.startTimer(40ms, [&] { order += 'a'; });
    second = loop.startTimer(40ms, [&] { order += 'b'; });
    third = loop.startTimer(40ms, [&] {
        order += 'c';
        if (order.size() == 30)
            loop.quit();
    });
    ASSERT_TRUE(runUntilQuit(loop, 30s));
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "abc";
    EXPECT_EQ(order, expected);
}

TEST_F(TimerWin32Test, ADestroyedTimerNeverTicksAgainEvenWhenDueThatMoment)
{
    int firstTicks = 0;
    int secondTicks = 0;
    int clockTicks = 0;
    std::unique_ptr<platform::Timer> second;
    std::unique_ptr<platform::Timer> first = loop.startTimer(30ms, [&] {
        ++firstTicks;
        second.reset(); // due at the same moment, right behind this one
        first.reset();  // itself, from inside its own tick
    });
    second = loop.startTimer(30ms, [&] { ++secondTicks; });
    const auto clock = loop.startTimer(30ms, [&] {
        if (++clockTicks == 6)
            loop.quit();
    });
    ASSERT_TRUE(runUntilQuit(loop, 30s));
    EXPECT_EQ(firstTicks, 1);
    EXPECT_EQ(secondTicks, 0);
}

TEST(TimerWin32, ATimerMayOutliveItsLoop)
{
    std::unique_ptr<platform::Timer> timer;
    {
        EventLoopWin32 loop{[](std::string_view) {}};
        timer = loop.startTimer(10ms, [] {});
    }
    timer.reset(); // nothing left to stop; must not touch the loop
}

} // namespace
