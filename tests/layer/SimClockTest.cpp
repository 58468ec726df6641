// The simulated loop keeps the loop rule of every backend: a handler that spends time (moves
// the virtual clock) is not interrupted; what came due meanwhile runs after it, and a tick it
// overran comes once, late, behind that, with the grid kept afterwards.
#include "sim/SimClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::sim::SimClock;

namespace {

class SimClockFairness : public ::testing::Test {
protected:
    SimClock clock;
    std::vector<std::string> log;

    void note(const std::string& what) { log.push_back(what + "@" + std::to_string(clock.now())); }
};

// Timer a's first tick works for 3.5 s; a task is posted during it and a close request comes
// at 1.5 s. Both run when the handler returns, then each timer's overdue tick once (b's has
// waited since 1000, a's since 4000), then the grid: 5000, 6000.
TEST_F(SimClockFairness, WhatCameDueDuringASlowTickRunsFirstThenEachTimerTicksOnceLate)
{
    bool slowDone = false;
    const auto a = clock.startTimer(1000ms, [&] {
        note("a");
        if (!slowDone) {
            slowDone = true;
            clock.post([&] { note("posted"); });
            clock.advanceBy(3500); // the handler's own work
            note("a returns");
        }
    });
    const auto b = clock.startTimer(1000ms, [&] { note("b"); });
    clock.at(1500, [&] { note("close"); });
    clock.at(6500, [&] { clock.quit(); });
    clock.run();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6),
              (std::vector<std::string>{"a@1000", "a returns@4500", "posted@4500", "close@4500",
                                        "b@4500", "a@4500"}));
    // Then each on its grid, once per point.
    const auto ticksOf = [&](char timer) {
        std::vector<std::string> ticks;
        for (const std::string& entry : log)
            if (entry[0] == timer && entry[1] == '@')
                ticks.push_back(entry);
        return ticks;
    };
    EXPECT_EQ(ticksOf('a'), (std::vector<std::string>{"a@1000", "a@4500", "a@5000", "a@6000"}));
    EXPECT_EQ(ticksOf('b'), (std::vector<std::string>{"b@4500", "b@5000", "b@6000"}));
}

// A quit() made before the slow part ends the run when the handler returns: no overdue tick
// runs first. The next run delivers it once, late, and the grid goes on.
TEST_F(SimClockFairness, AQuitMadeDuringASlowTickEndsTheRunBeforeTheOverdueTick)
{
    bool slowDone = false;
    const auto timer = clock.startTimer(1000ms, [&] {
        note("tick");
        if (!slowDone) {
            slowDone = true;
            clock.quit();
            clock.advanceBy(3000);
        }
    });
    clock.run();
    EXPECT_EQ(log, std::vector<std::string>{"tick@1000"});
    EXPECT_EQ(clock.now(), 4000);

    clock.at(5500, [&] { clock.quit(); });
    clock.run();
    EXPECT_EQ(log, (std::vector<std::string>{"tick@1000", "tick@4000", "tick@5000"}));
}

// Not only ticks can be slow: a posted task that works for 2.5 s makes the tick at 1000 and
// the one at 2000 one late tick, at 2500.
TEST_F(SimClockFairness, ASlowPostedTaskMakesTheTicksItOverranOneLateTick)
{
    const auto timer = clock.startTimer(1000ms, [&] { note("tick"); });
    clock.post([&] {
        clock.advanceBy(2500);
        note("task returns");
    });
    clock.at(3500, [&] { clock.quit(); });
    clock.run();
    EXPECT_EQ(log, (std::vector<std::string>{"task returns@2500", "tick@2500", "tick@3000"}));
}

} // namespace
