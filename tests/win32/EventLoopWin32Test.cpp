#include "platform/win32/EventLoopWin32.h"

#include "tests/win32/LoopRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::win32::EventLoopWin32;

namespace {

class EventLoopWin32Test : public ::testing::Test {
protected:
    std::vector<std::string> fatal;
    EventLoopWin32 loop{[this](std::string_view message) { fatal.emplace_back(message); }};
};

// The tasks queued behind the one that quit wait for the next run (FLTK's loop runs the batch).
TEST_F(EventLoopWin32Test, RunReturnsAfterTheEventThatQuitAndCanRunAgain)
{
    std::vector<std::string> order;
    loop.post([&] {
        order.push_back("quit");
        loop.quit();
        order.push_back("after quit, same task");
    });
    loop.post([&] { order.push_back("next"); });
    EXPECT_TRUE(runUntilQuit(loop, 20s));
    EXPECT_EQ(order, (std::vector<std::string>{"quit", "after quit, same task"}));

    // The WM_QUIT of the first run must not end the second at once.
    loop.post([&] {
        order.push_back("second run");
        loop.quit();
    });
    EXPECT_TRUE(runUntilQuit(loop, 20s));
    EXPECT_EQ(order,
              (std::vector<std::string>{"quit", "after quit, same task", "next", "second run"}));
}

TEST_F(EventLoopWin32Test, ATaskPostingATaskDoesNotStarveTimers)
{
    int timerTicks = 0;
    int tasks = 0;
    std::function<void()> again = [&] {
        ++tasks;
        loop.post(again);
    };
    loop.post(again);
    const auto timer = loop.startTimer(20ms, [&] {
        if (++timerTicks == 3)
            loop.quit();
    });
    EXPECT_TRUE(runUntilQuit(loop, 20s));
    EXPECT_EQ(timerTicks, 3);
    EXPECT_GT(tasks, 3);
}

TEST_F(EventLoopWin32Test, AnExceptionReachingTheLoopIsReportedAndQuitsIt)
{
    bool later = false;
    loop.post([] { throw std::runtime_error("the handler broke"); });
    loop.post([&] { later = true; });
    EXPECT_TRUE(runUntilQuit(loop, 20s));
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_NE(fatal[0].find("the handler broke"), std::string::npos) << fatal[0];
    EXPECT_FALSE(later);
}

// Once the loop has ended, the process ends within the bound, whatever it waits for then.
TEST(EventLoopWin32DeathTest, TheEndingIsBounded)
{
    EXPECT_EXIT(
        {
            EventLoopWin32 loop{[](std::string_view) {}};
            loop.boundEnding(300ms, "the ending took too long");
            runFor(loop, 20ms);
            Sleep(10000); // a close that does not come back
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "the ending took too long");
}

// The bound stands down when the loop runs again, and when the loop goes in time; were it to
// fire, this process would end with status 1.
TEST(EventLoopWin32, TheBoundOnTheEndingStandsDownWhenTheLoopRunsAgainOrGoes)
{
    int ran = 0;
    {
        EventLoopWin32 loop{[](std::string_view) {}};
        loop.boundEnding(1s, "the ending bound fired");
        runFor(loop, 20ms);
        Sleep(100);
        const auto ticks = loop.startTimer(100ms, [&] { ++ran; });
        runFor(loop, 2500ms); // more than twice the bound, in the loop: not counted
        Sleep(100);
    } // gone within the bound
    Sleep(1500);
    EXPECT_GE(ran, 20);
}

TEST(EventLoopWin32, TasksStillQueuedAtDestructionAreDroppedUnrun)
{
    auto token = std::make_shared<int>(0);
    bool ran = false;
    {
        EventLoopWin32 loop{[](std::string_view) {}};
        loop.post([token, &ran] { ran = true; });
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(ran);
}

} // namespace
