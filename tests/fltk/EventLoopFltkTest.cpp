#include "fltk/DesktopFltk.h"

#include "LoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using ambrix::test::runGuarded;
using Clock = std::chrono::steady_clock;

namespace {

class EventLoopFltkTest : public ::testing::Test {
protected:
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
};

double millisSince(Clock::time_point start, Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t - start).count();
}

// 20 ticks of 100 ms; the handlers of ticks 5 and 11 are busy for 250 ms. Each tick must come
// on its own grid point start + k * 100 ms, except that a handler's overrun makes the latest
// passed grid point come once, late, right after it; the points in between are dropped.
TEST_F(EventLoopFltkTest, TicksStayOnTheGridAndOverrunsAreDeliveredOnceLate)
{
    constexpr auto kInterval = 100ms;
    constexpr auto kBusy = 250ms;
    constexpr double kTolerance = 40; // ms; generous, for a loaded machine
    struct Tick {
        double at;  // ms from the start
        double end; // when its handler returned
    };
    std::vector<Tick> ticks;
    const Clock::time_point start = Clock::now();
    std::unique_ptr<platform::Timer> timer;
    timer = loop.startTimer(kInterval, [&] {
        const double at = millisSince(start, Clock::now());
        const std::size_t n = ticks.size() + 1;
        if (n == 5 || n == 11)
            std::this_thread::sleep_for(kBusy); // the handler's own work, not a wait
        ticks.push_back({at, millisSince(start, Clock::now())});
        if (ticks.size() == 20)
            loop.quit();
    });
    runGuarded(loop);
    ASSERT_EQ(ticks.size(), 20u);

    const double interval = std::chrono::duration<double, std::milli>(kInterval).count();
    long previousIndex = 0;
    double previousEnd = 0;
    int lateTicks = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1) + " at " + std::to_string(ticks[i].at) + " ms");
        const auto passed = static_cast<long>(previousEnd / interval);
        const bool late = passed > previousIndex;
        const long index = late ? passed : previousIndex + 1;
        const double expected = late ? previousEnd : static_cast<double>(index) * interval;
        EXPECT_NEAR(ticks[i].at, expected, kTolerance);
        lateTicks += late;
        previousIndex = index;
        previousEnd = ticks[i].end;
    }
    EXPECT_EQ(lateTicks, 2);
    // Each overrun passes two grid points: the first is dropped, the second comes late. So the
    // 20th tick is grid point 22 (24 if missed ticks were made up, 20 if the grid slid).
    EXPECT_EQ(previousIndex, 22);
}

TEST_F(EventLoopFltkTest, DestroyingATimerStopsIt)
{
    int selfStopping = 0;
    int stoppedByAnother = 0;
    std::unique_ptr<platform::Timer> a;
    std::unique_ptr<platform::Timer> b;
    a = loop.startTimer(20ms, [&] {
        if (++selfStopping == 3)
            a.reset(); // inside its own tick
    });
    b = loop.startTimer(60ms, [&] { ++stoppedByAnother; });
    const auto stopper = loop.startTimer(30ms, [&] { b.reset(); });
    const auto end = loop.startTimer(300ms, [&] { loop.quit(); });
    runGuarded(loop);
    EXPECT_EQ(selfStopping, 3);
    EXPECT_EQ(stoppedByAnother, 0);
}

TEST_F(EventLoopFltkTest, TimersDueTogetherTickInStartOrder)
{
    std::string order;
    std::vector<std::unique_ptr<platform::Timer>> timers;
    for (char name : std::string("abc"))
        timers.push_back(loop.startTimer(80ms, [&order, name] { order += name; }));
    timers.push_back(loop.startTimer(160ms, [&order] { order += 'D'; }));
    timers.push_back(loop.startTimer(330ms, [&] { loop.quit(); }));
    runGuarded(loop);
    EXPECT_EQ(order, "abcabcDabcabcD");
}

// A tick must not throw; if one does, the exception leaves run(), and the timers (that one
// too) go on when the loop runs again.
TEST_F(EventLoopFltkTest, ATickThatThrowsLeavesTheTimersRunning)
{
    int thrown = 0;
    int ticks = 0;
    const auto thrower = loop.startTimer(20ms, [&] {
        if (thrown++ == 0)
            throw std::runtime_error("from a tick");
    });
    const auto counter = loop.startTimer(30ms, [&] {
        if (++ticks == 3)
            loop.quit();
    });
    EXPECT_THROW(runGuarded(loop), std::runtime_error);
    runGuarded(loop);
    EXPECT_EQ(ticks, 3);
    EXPECT_GE(thrown, 2);
}

TEST_F(EventLoopFltkTest, RejectsAnIntervalOfZero)
{
    EXPECT_THROW(loop.startTimer(0ms, [] {}), std::invalid_argument);
}

TEST_F(EventLoopFltkTest, QuitFromATimerEndsRunAtOnce)
{
    // The timer stops itself, so that nothing but the guard's far timeout is left to wake the
    // loop.
    std::unique_ptr<platform::Timer> quitter;
    quitter = loop.startTimer(20ms, [&] {
        quitter.reset();
        loop.quit();
    });
    const Clock::time_point start = Clock::now();
    runGuarded(loop, 10s);
    // Without a wake-up the loop would sleep until the guard's timeout.
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST_F(EventLoopFltkTest, PostsFromAnotherThreadRunOnTheLoopThreadInOrder)
{
    constexpr int kTasks = 2000;
    const std::thread::id loopThread = std::this_thread::get_id();
    std::vector<int> seen;
    std::atomic<bool> offThread{false};
    std::thread poster([&] {
        for (int i = 0; i < kTasks; ++i)
            loop.post([&, i] {
                offThread = offThread || std::this_thread::get_id() != loopThread;
                seen.push_back(i);
                if (i == kTasks - 1)
                    loop.quit();
            });
    });
    runGuarded(loop);
    poster.join();
    EXPECT_FALSE(offThread);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kTasks));
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST_F(EventLoopFltkTest, TasksPostedBeforeRunRunOnceItStarts)
{
    std::string log;
    loop.post([&] { log += "1"; });
    loop.post([&] { log += "2"; loop.quit(); });
    EXPECT_EQ(log, "");
    runGuarded(loop);
    EXPECT_EQ(log, "12");
}

class EventLoopFltkSignalTest : public EventLoopFltkTest, public ::testing::WithParamInterface<int> {};

TEST_P(EventLoopFltkSignalTest, EndsRunLikeQuit)
{
    // The guard fails the test if the signal does not end run(); an unhandled one ends the
    // process.
    const auto raiser = loop.startTimer(20ms, [] { std::raise(GetParam()); });
    runGuarded(loop, 10s);
    // The loop runs again afterwards.
    loop.post([&] { loop.quit(); });
    runGuarded(loop, 10s);
}

INSTANTIATE_TEST_SUITE_P(TerminalSignals, EventLoopFltkSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& p) { return std::string(sigabbrev_np(p.param)); });

TEST_F(EventLoopFltkTest, SigpipeDoesNotEndTheProcess)
{
    std::raise(SIGPIPE);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const char byte = 'x';
    EXPECT_EQ(write(fds[1], &byte, 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
}

} // namespace
