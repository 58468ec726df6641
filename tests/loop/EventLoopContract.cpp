// What every backend's event loop keeps (platform/EventLoop.h): ticks on their grid, an overrun
// tick delivered once, late, a fair loop, quit and timers stopped from inside handlers. On the
// simulation times are virtual and exact; on the real loops they carry the fixture's slack,
// a guard against gross faults, not a measure of speed, and a time later than that passes only
// where the machine did not run the process for as long (LoopFixture::expectNear()).
#include "tests/loop/EventLoopContract.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace ambrix::test {
namespace {

using Task = LoopFixture::Task;

double millis(std::chrono::milliseconds span)
{
    return static_cast<double>(span.count());
}

TEST_P(EventLoopContract, TicksFallOnTheGridWhateverKeepsTheThreadBusy)
{
    constexpr std::size_t kTicks = 40;
    constexpr auto kInterval = 50ms;
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    // A tick falls on its grid point, or right when the thread is free again after it.
    struct Tick {
        double at;
        double due;
    };
    std::vector<Tick> ticks;
    double lastReturn = 0; // when the last handler returned
    const double start = fx.now();
    // Due just before each tick of the timer under test, and busy for a while every other
    // time: that tick is then handled late, which must not move the ticks after it.
    int busyTicks = 0;
    const auto busy = loop.startTimer(kInterval, [&] {
        if (++busyTicks % 2 == 0)
            fx.beBusy(25ms);
        lastReturn = fx.now();
    });
    const auto timer = loop.startTimer(kInterval, [&] {
        const double grid = start + millis(kInterval) * static_cast<double>(ticks.size() + 1);
        ticks.push_back({fx.now(), std::max(grid, lastReturn)});
        if (ticks.size() % 3 == 0)
            fx.beBusy(20ms); // a handler that takes a while: the next tick must not move with it
        lastReturn = fx.now();
        if (ticks.size() == kTicks)
            loop.quit();
    });
    fx.run(30s);
    ASSERT_EQ(ticks.size(), kTicks);
    for (std::size_t k = 0; k < kTicks; ++k)
        fx.expectNear(ticks[k].at, ticks[k].due, "tick " + std::to_string(k + 1));
}

// A thread kept busy past grid points, by a tick's handler or by a posted task: the latest
// point passed comes once, late, as soon as the thread is free; the points before it are
// dropped, not made up; then the ticks are back on the grid.
TEST_P(EventLoopContract, AnOverrunTickComesOnceLateAndTheGridGoesOn)
{
    struct Case {
        const char* name;
        int busyTick; // the tick whose handler is busy; 0: a task posted before the run is
        std::chrono::milliseconds busy;
        std::vector<int> expected; // grid points of the ticks; 0 for the late one
    };
    constexpr auto kInterval = 100ms;
    const Case cases[] = {
        {"a slow tick", 2, 350ms, {1, 2, 0, 6, 7}}, // passes 300, 400 and 500 ms
        {"a slow posted task", 0, 250ms, {0, 3, 4}}, // passes 100 and 200 ms
    };
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> ticks;
        double busyEnd = -1;
        const double start = fx.now();
        const auto timer = loop.startTimer(kInterval, [&] {
            ticks.push_back(fx.now() - start);
            if (static_cast<int>(ticks.size()) == c.busyTick) {
                fx.beBusy(c.busy);
                busyEnd = fx.now() - start;
            }
            if (ticks.size() == c.expected.size())
                loop.quit();
        });
        if (c.busyTick == 0)
            loop.post([&] {
                fx.beBusy(c.busy);
                busyEnd = fx.now() - start;
            });
        fx.run(30s);
        ASSERT_EQ(ticks.size(), c.expected.size());
        ASSERT_GE(busyEnd, millis(c.busy));
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const int point = c.expected[i];
            const double due = point == 0 ? busyEnd : point * millis(kInterval);
            fx.expectNear(start + ticks[i], start + due, "tick " + std::to_string(i + 1));
        }
    }
}

// Timer a's second tick is slow; a task is posted and a close request comes during it. Both
// are handled when the handler returns, then each timer's overdue tick once, late (b's, which
// has waited longer, first), then both tick on the grid again, once per point, with no burst.
TEST_P(EventLoopContract, WhatArrivesDuringASlowTickRunsFirstThenEachTimerTicksOnceLate)
{
    constexpr auto kInterval = 200ms;
    constexpr auto kSlow = 1500ms; // a tick's work, as long as an open that waits for a server
    constexpr auto kArrival = 1200ms; // into the slow tick
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    struct Event {
        std::string what;
        double at;
    };
    std::vector<Event> log;
    const auto note = [&](const char* what) { log.push_back({what, fx.now()}); };
    fx.makeWindow([&] { note("close"); });
    std::unique_ptr<Arrival> task;
    std::unique_ptr<Arrival> close;
    double slowEnd = 0;
    int aTicks = 0;
    const double start = fx.now();
    const auto a = loop.startTimer(kInterval, [&] {
        note("a");
        if (++aTicks == 2) {
            task = fx.postFromOutside(kArrival, {[&] { note("task"); }});
            close = fx.closeFromOutside(kArrival);
            fx.beBusy(kSlow);
            slowEnd = fx.now();
        }
        if (slowEnd > 0 && fx.now() > slowEnd + 1200)
            loop.quit();
    });
    const auto b = loop.startTimer(kInterval, [&] { note("b"); });
    fx.run(20s);

    ASSERT_GT(slowEnd, 0);
    // What came after the slow tick (a's second), in order.
    std::vector<Event> after;
    int aSeen = 0;
    for (const Event& e : log) {
        if (aSeen == 2)
            after.push_back(e);
        else if (e.what == "a")
            ++aSeen;
    }
    ASSERT_GE(after.size(), 4u);
    std::vector<std::string> arrived{after[0].what, after[1].what};
    std::sort(arrived.begin(), arrived.end());
    EXPECT_EQ(arrived, (std::vector<std::string>{"close", "task"}))
        << "an overdue tick ran before what arrived during the slow tick";
    EXPECT_EQ(after[2].what, "b");
    EXPECT_EQ(after[3].what, "a");
    const double interval = millis(kInterval);
    const auto firstGridPoint = static_cast<long>(std::floor((slowEnd - start) / interval)) + 1;
    for (const char* timer : {"a", "b"}) {
        SCOPED_TRACE(std::string("timer ") + timer);
        std::vector<double> ticks;
        for (const Event& e : after)
            if (e.what == timer)
                ticks.push_back(e.at);
        ASSERT_GE(ticks.size(), 3u);
        fx.expectNear(ticks[0], slowEnd, "the overdue tick, once, right after the slow one");
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            const double grid =
                start + static_cast<double>(firstGridPoint + static_cast<long>(i) - 1) * interval;
            fx.expectNear(ticks[i], grid, "tick " + std::to_string(i) + " after the slow one");
        }
    }
}

// Two timers due at the same moment, as the program's two are, the first one's handler slow (an
// open that waits its bound). A close or a quit requested during it is acted on as soon as it
// returns: the other timer's tick, overdue by then, does not run first.
TEST_P(EventLoopContract, ARequestDuringASlowTickEndsTheLoopBeforeAnyOtherTick)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::vector<std::string> events;
    const auto closeAndQuit = [&] {
        events.emplace_back("close");
        loop.quit();
    };
    fx.makeWindow(closeAndQuit);
    for (const bool byClose : {true, false}) {
        SCOPED_TRACE(byClose ? "a close request" : "a posted quit");
        events.clear();
        std::unique_ptr<Arrival> request;
        double returned = 0;
        bool slowed = false;
        const auto slow = loop.startTimer(300ms, [&] {
            events.emplace_back("slow tick");
            if (slowed)
                return;
            slowed = true;
            request =
                byClose ? fx.closeFromOutside(500ms) : fx.postFromOutside(500ms, {closeAndQuit});
            fx.beBusy(1500ms);
            returned = fx.now();
        });
        const auto other = loop.startTimer(300ms, [&] {
            events.emplace_back("other tick");
            fx.beBusy(1500ms);
        });
        fx.run(20s);
        const double ended = fx.now();
        EXPECT_EQ(events, (std::vector<std::string>{"slow tick", "close"}));
        fx.expectWithin(ended, returned, 8 * fx.slack(), "the end of the loop after the slow tick");
    }
}

TEST_P(EventLoopContract, AQuitFromATickEndsTheRunAtOnce)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    // The timer stops itself, so that nothing but the guard is left to wake the loop.
    std::unique_ptr<platform::Timer> quitter;
    double quitAt = -1;
    quitter = loop.startTimer(20ms, [&] {
        quitter.reset();
        quitAt = fx.now();
        loop.quit();
    });
    fx.run(10s);
    ASSERT_GE(quitAt, 0);
    fx.expectWithin(fx.now(), quitAt, 8 * fx.slack(), "the end of the run after the quit");
}

// Tasks posted before run() wait for it and run in order; run() returns after the task that
// quit (whether the tasks queued behind it run first is the backend's own), and runs again.
TEST_P(EventLoopContract, AQuitFromAPostedTaskEndsTheRun)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::vector<std::string> order;
    loop.post([&] { order.emplace_back("first"); });
    loop.post([&] {
        order.emplace_back("quit");
        loop.quit();
        order.emplace_back("after quit, same task");
    });
    EXPECT_TRUE(order.empty()) << "a task ran inside post()";
    fx.run(20s);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "quit", "after quit, same task"}));

    // The quit of the first run does not end the second at once.
    loop.post([&] {
        order.emplace_back("second run");
        loop.quit();
    });
    fx.run(20s);
    EXPECT_EQ(order,
              (std::vector<std::string>{"first", "quit", "after quit, same task", "second run"}));
}

// A quit() made before a tick's slow part ends the run when the handler returns, before the
// tick it overran; the next run delivers that tick once, late, and the grid goes on.
TEST_P(EventLoopContract, AQuitFromASlowTickLeavesTheOverdueTickToTheNextRun)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::vector<double> ticks;
    double returned = 0;
    const double start = fx.now();
    const auto timer = loop.startTimer(100ms, [&] {
        ticks.push_back(fx.now() - start);
        if (ticks.size() == 1) {
            loop.quit();
            fx.beBusy(250ms); // past 200 and 300 ms
            returned = fx.now() - start;
        }
        if (ticks.size() == 4)
            loop.quit();
    });
    fx.run(10s);
    ASSERT_EQ(ticks.size(), 1u);
    fx.run(10s);
    ASSERT_EQ(ticks.size(), 4u);
    const double due[] = {100, returned, 400, 500};
    for (std::size_t i = 0; i < ticks.size(); ++i)
        fx.expectNear(start + ticks[i], start + due[i], "tick " + std::to_string(i + 1));
}

// A timer stopped from inside a tick, its own or another's due at that same moment, never
// ticks again.
TEST_P(EventLoopContract, ATimerStoppedInsideATickNeverTicksAgain)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    int firstTicks = 0;
    int secondTicks = 0;
    int clockTicks = 0;
    std::unique_ptr<platform::Timer> second;
    std::unique_ptr<platform::Timer> first = loop.startTimer(30ms, [&] {
        if (++firstTicks == 2) {
            second.reset(); // due at the same moment, right behind this one
            first.reset(); // itself, from inside its own tick
        }
    });
    second = loop.startTimer(30ms, [&] { ++secondTicks; });
    const auto clock = loop.startTimer(30ms, [&] {
        if (++clockTicks == 6)
            loop.quit();
    });
    fx.run(30s);
    EXPECT_EQ(firstTicks, 2);
    EXPECT_EQ(secondTicks, 1);
}

TEST_P(EventLoopContract, TimersDueTogetherTickInTheOrderTheyWereStarted)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::string order;
    std::vector<std::unique_ptr<platform::Timer>> timers;
    for (char name : std::string("abc"))
        timers.push_back(loop.startTimer(40ms, [&order, &loop, name] {
            order += name;
            if (order.size() == 30)
                loop.quit();
        }));
    fx.run(30s);
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "abc";
    EXPECT_EQ(order, expected);
}

// Three timers due together, and the thread kept busy by a task past their grid point until
// shortly before the next one, every other round: the three overdue ticks come once, late, in
// start order, and none of them costs a timer the next grid point, which all three reach
// together again. (A loop that judged each late tick against the moment it ran, one after the
// other, would let the first timer's next point come before the others' late ticks: "aab".)
TEST_P(EventLoopContract, LateTicksDueTogetherKeepTheirOrderAndTheNextGridPoint)
{
    constexpr auto kInterval = 60ms;
    constexpr double kBefore = 5; // ms before the next grid point the thread is free again
    constexpr int kRounds = 10;
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::string order;
    int cTicks = 0;
    const double start = fx.now();
    const double interval = millis(kInterval);
    std::vector<std::unique_ptr<platform::Timer>> timers;
    for (char name : std::string("abc"))
        timers.push_back(loop.startTimer(kInterval, [&, name] {
            order += name;
            if (order.size() == 3 * kRounds)
                loop.quit();
            if (name != 'c' || ++cTicks % 2 == 0)
                return;
            // Busy from this grid point past the next one, free shortly before the one after.
            const double point = std::floor((fx.now() - start) / interval);
            const double freeAt = start + (point + 2) * interval - kBefore;
            loop.post([&fx, freeAt] {
                fx.beBusy(std::chrono::milliseconds(std::max(0L, std::lround(freeAt - fx.now()))));
            });
        }));
    fx.run(30s);
    std::string expected;
    for (int i = 0; i < kRounds; ++i)
        expected += "abc";
    EXPECT_EQ(order, expected);
}

// Two timers due together; the first one's tick posts a slow task, which runs before the
// other's tick. The thread was busy past the next grid point: each timer ticks once, late,
// when the task is done (the other's overdue tick, then the first one's next), and then both
// are on the grid again, with no second late tick to make up for the point passed.
TEST_P(EventLoopContract, ASlowTaskBetweenTicksDueTogetherCostsEachTimerOneLateTick)
{
    constexpr auto kInterval = 400ms;
    constexpr auto kSlow = 600ms; // from a's second tick (800 ms) past 1200 ms to about 1400 ms
    constexpr int kTicks = 6;
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    std::vector<std::pair<char, double>> ticks;
    double posted = -1;
    double busyEnd = -1;
    int aTicks = 0;
    const double start = fx.now();
    const auto a = loop.startTimer(kInterval, [&] {
        ticks.emplace_back('a', fx.now() - start);
        if (++aTicks == 2) {
            posted = fx.now() - start;
            loop.post([&] {
                fx.beBusy(kSlow);
                busyEnd = fx.now() - start;
            });
        }
        if (aTicks == kTicks)
            loop.quit();
    });
    const auto b = loop.startTimer(kInterval, [&] { ticks.emplace_back('b', fx.now() - start); });
    fx.run(20s);
    ASSERT_GT(busyEnd, 0);
    const double interval = millis(kInterval);
    // The first grid point after the task; ticks due there may come a little early.
    const double nextPoint = (std::floor(busyEnd / interval) + 1) * interval;
    for (const char timer : {'a', 'b'}) {
        SCOPED_TRACE(std::string("timer ") + timer);
        std::vector<double> late;
        for (const auto& [name, at] : ticks)
            if (name == timer && at > posted && at < nextPoint - interval / 4)
                late.push_back(at);
        ASSERT_EQ(late.size(), 1u) << "ticks between the task's post and the next grid point";
        fx.expectNear(start + late[0], start + busyEnd, "the late tick");
    }
}

TEST_P(EventLoopThreadContract, PostsFromAnotherThreadRunOnTheLoopThreadInOrder)
{
    constexpr int kTasks = 2000;
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    const std::uint64_t loopThread = fx.threadId();
    std::vector<int> seen;
    bool offThread = false;
    std::vector<Task> tasks;
    for (int i = 0; i < kTasks; ++i)
        tasks.emplace_back([&, i] {
            offThread = offThread || fx.threadId() != loopThread;
            seen.push_back(i);
            if (i == kTasks - 1)
                loop.quit();
        });
    const auto poster = fx.postFromOutside(0ms, std::move(tasks));
    fx.run(20s);
    EXPECT_FALSE(offThread);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

} // namespace

// The simulated loop has no other threads to post from.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EventLoopThreadContract);

} // namespace ambrix::test
