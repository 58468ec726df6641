#include "platform/fltk/DesktopFltk.h"

#include "tests/support/FltkLoopSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using ambrix::test::runGuarded;

namespace {

class EventLoopFltkTest : public ::testing::Test {
protected:
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
};

// Timers of different intervals due at the same moment: in start order still. (The contract
// suite checks timers of one interval.)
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

class EventLoopFltkSignalTest : public EventLoopFltkTest,
                                public ::testing::WithParamInterface<int> {};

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
