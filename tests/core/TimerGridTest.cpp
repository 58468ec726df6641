// The timer grid on a virtual clock: the test is the loop, moving the clock to the next
// deadline and delivering what the grid says is due; a handler that works moves the clock on.
#include "platform/core/TimerGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using platform::core::TimerGrid;

namespace {

class TimerGridTest : public ::testing::Test {
protected:
    TimerGrid::Duration now{0};
    std::vector<std::string> log;

    void note(const std::string& what)
    {
        log.push_back(
            what + "@" +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
    }

    // The loop: one tick per round, at its deadline or, when the clock has passed it, late.
    void runUntil(TimerGrid& grid, TimerGrid::Duration end)
    {
        for (auto due = grid.nextDeadline(); due && *due <= end; due = grid.nextDeadline()) {
            now = std::max(now, *due);
            ASSERT_TRUE(grid.deliverDue(now))
                << "the next deadline was reached and nothing was due";
        }
        now = std::max(now, end);
    }
};

// One timer of 100 ms started at 0; each tick works for the time given for it (the first
// tick's work first; ticks past the list do not work). Where it lands afterwards.
struct GridCase {
    const char* name;
    std::vector<TimerGrid::Duration> work;
    std::vector<std::string> ticks; // until 600 ms
};

TEST_F(TimerGridTest, TicksFallOnTheGridAndAnOverrunComesOnceLate)
{
    const std::vector<GridCase> cases = {
        {"no work: on the grid", {}, {"t@100", "t@200", "t@300", "t@400", "t@500", "t@600"}},
        {"work shorter than the interval does not drift",
         {60ms, 99ms, 60ms, 1ms},
         {"t@100", "t@200", "t@300", "t@400", "t@500", "t@600"}},
        {"an overrun of 200 and 300 is one late tick, then the grid",
         {250ms},
         {"t@100", "t@350", "t@400", "t@500", "t@600"}},
        {"an overrun ending on a grid point is that point's tick",
         {200ms},
         {"t@100", "t@300", "t@400", "t@500", "t@600"}},
        {"a late tick that overruns again is one more late tick",
         {150ms, 170ms},
         {"t@100", "t@250", "t@420", "t@500", "t@600"}},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.name);
        now = 0ms;
        log.clear();
        TimerGrid grid;
        std::size_t delivered = 0;
        grid.start(now, 100ms, [&] {
            note("t");
            if (delivered < c.work.size())
                now += c.work[delivered];
            ++delivered;
        });
        runUntil(grid, 600ms);
        EXPECT_EQ(log, c.ticks);
    }
}

TEST_F(TimerGridTest, TicksDueTogetherComeInStartOrderWhenEverTheirTicksWereScheduled)
{
    TimerGrid grid;
    grid.start(now, 200ms, [&] { note("a"); });
    grid.start(now, 50ms, [&] { note("b"); });
    runUntil(grid, 100ms);
    grid.start(now, 100ms, [&] { note("c"); }); // its first tick coincides with a's first
    runUntil(grid, 200ms);
    EXPECT_EQ(log, (std::vector<std::string>{"b@50", "b@100", "b@150", "a@200", "b@200", "c@200"}));
}

TEST_F(TimerGridTest, OverdueTicksComeInTheOrderOfTheirGridPoints)
{
    // a's slow tick at 100 overruns b (due at 120) and c (due at 110, started last): each
    // comes once, late, the earlier grid point first.
    TimerGrid grid;
    bool slow = true;
    grid.start(now, 100ms, [&] {
        note("a");
        if (std::exchange(slow, false))
            now += 300ms;
    });
    grid.start(now, 120ms, [&] { note("b"); });
    grid.start(now, 110ms, [&] { note("c"); });
    runUntil(grid, 400ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "c@400", "b@400", "a@400"}));
    EXPECT_EQ(grid.nextDeadline(), 440ms); // c's, on its grid again
}

TEST_F(TimerGridTest, ATickMayStopItsOwnTimerAndRunsToItsEnd)
{
    TimerGrid grid;
    TimerGrid::Id self = 0;
    const std::string name = "self"; // read after the stop, from the tick's own capture
    int ticks = 0;
    self = grid.start(now, 100ms, [&grid, &self, &ticks, this, name] {
        if (++ticks == 2)
            grid.stop(self);
        note(name);
    });
    runUntil(grid, 1000ms);
    EXPECT_EQ(log, (std::vector<std::string>{"self@100", "self@200"}));
    EXPECT_FALSE(grid.running(self));
    EXPECT_EQ(grid.nextDeadline(), std::nullopt);
}

TEST_F(TimerGridTest, ATickThatStopsAnotherTimerDueWithItTakesThatTick)
{
    TimerGrid grid;
    TimerGrid::Id other = 0;
    grid.start(now, 100ms, [&] {
        note("a");
        grid.stop(other);
    });
    other = grid.start(now, 100ms, [&] { note("b"); });
    runUntil(grid, 300ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "a@200", "a@300"}));
}

TEST_F(TimerGridTest, ATickMayStartTimersThatTickAfterThoseStartedBefore)
{
    TimerGrid grid;
    bool started = false;
    grid.start(now, 100ms, [&] {
        note("a");
        if (!std::exchange(started, true))
            grid.start(now, 50ms, [&] { note("c"); });
    });
    grid.start(now, 100ms, [&] { note("b"); });
    runUntil(grid, 200ms);
    EXPECT_EQ(log,
              (std::vector<std::string>{"a@100", "b@100", "c@150", "a@200", "b@200", "c@200"}));
}

TEST_F(TimerGridTest, ATickThatThrowsLeavesItsTimerOnTheGrid)
{
    TimerGrid grid;
    int ticks = 0;
    grid.start(now, 100ms, [&] {
        if (++ticks == 1)
            throw std::runtime_error("tick failed");
    });
    now = 100ms;
    EXPECT_THROW(grid.deliverDue(now), std::runtime_error);
    EXPECT_EQ(grid.nextDeadline(), 200ms);
    runUntil(grid, 300ms);
    EXPECT_EQ(ticks, 3);
}

TEST_F(TimerGridTest, ANestedLoopInATickTakesWhatCameDueButNotThatTickAgain)
{
    // As a modal box's loop does, inside a's tick: b comes due meanwhile, a does not.
    TimerGrid grid;
    bool nested = false;
    grid.start(now, 100ms, [&] {
        note("a");
        if (std::exchange(nested, true))
            return;
        now += 30ms;
        EXPECT_TRUE(grid.deliverDue(now));
        EXPECT_FALSE(grid.deliverDue(now));
    });
    grid.start(now, 120ms, [&] { note("b"); });
    runUntil(grid, 200ms);
    EXPECT_EQ(log, (std::vector<std::string>{"a@100", "b@130", "a@200"}));
}

TEST_F(TimerGridTest, ATickNearItsGridPointIsDueWithinTheToleranceAndHalfTheInterval)
{
    struct Case {
        const char* name;
        TimerGrid::Duration tolerance;
        TimerGrid::Duration interval;
        TimerGrid::Duration early; // before the first grid point
        bool due;
    };
    const std::vector<Case> cases = {
        {"no tolerance: not a nanosecond early", 0ms, 100ms, 1ns, false},
        {"no tolerance: at the grid point", 0ms, 100ms, 0ms, true},
        {"within the tolerance", 1ms, 100ms, 900us, true},
        {"beyond the tolerance", 1ms, 100ms, 1100us, false},
        {"half the interval caps the tolerance", 16ms, 10ms, 5ms, true},
        {"beyond half the interval", 16ms, 10ms, 5100us, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TimerGrid grid(c.tolerance);
        int ticks = 0;
        grid.start(0ms, c.interval, [&] { ++ticks; });
        EXPECT_EQ(grid.deliverDue(c.interval - c.early), c.due);
        EXPECT_EQ(ticks, c.due ? 1 : 0);
        // A tick taken early leaves its timer on the next grid point, not on the one it took.
        EXPECT_EQ(grid.nextDeadline(), c.due ? 2 * c.interval : c.interval);
    }
}

TEST_F(TimerGridTest, TakingATimersTickByItsIdAppliesTheSameRule)
{
    // For a loop that orders ticks among its other events itself.
    TimerGrid grid;
    int ticks = 0;
    const TimerGrid::Id id = grid.start(0ms, 100ms, [&] { ++ticks; });
    const auto tick = grid.take(id, 350ms); // late: stands for 100 to 300
    ASSERT_NE(tick, nullptr);
    (*tick)();
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(grid.deadline(id), 400ms);
    grid.stop(id);
    EXPECT_EQ(grid.take(id, 400ms), nullptr);
    EXPECT_EQ(grid.deadline(id), std::nullopt);
    grid.stop(id); // stopping it again is harmless
    EXPECT_EQ(grid.size(), 0u);
}

TEST_F(TimerGridTest, AnIntervalThatIsNotPositiveIsRefused)
{
    TimerGrid grid;
    EXPECT_THROW(grid.start(0ms, 0ms, [] {}), std::invalid_argument);
    EXPECT_THROW(grid.start(0ms, -1ms, [] {}), std::invalid_argument);
    EXPECT_EQ(grid.nextDeadline(), std::nullopt);
}

} // namespace
