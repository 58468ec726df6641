#include "EventLoopWin32.h"

#include "LoopRun.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::EventLoopWin32;

namespace {

struct Recorded {
    int value;
    DWORD thread;
};

struct Poster {
    EventLoopWin32* loop;
    std::vector<Recorded>* seen;
    int count;
};

DWORD WINAPI postFromThread(void* parameter)
{
    const auto* poster = static_cast<Poster*>(parameter);
    for (int i = 0; i < poster->count; ++i) {
        poster->loop->post([poster, i] {
            poster->seen->push_back({i, GetCurrentThreadId()});
            if (i + 1 == poster->count)
                poster->loop->quit();
        });
    }
    return 0;
}

class EventLoopWin32Test : public ::testing::Test {
protected:
    std::vector<std::string> fatal;
    EventLoopWin32 loop{[this](std::string_view message) { fatal.emplace_back(message); }};
};

TEST_F(EventLoopWin32Test, TasksPostedFromAnotherThreadRunOnTheLoopThreadInOrder)
{
    std::vector<Recorded> seen;
    Poster poster{&loop, &seen, 500};
    HANDLE thread = CreateThread(nullptr, 0, &postFromThread, &poster, 0, nullptr);
    ASSERT_NE(thread, nullptr);

    EXPECT_TRUE(runUntilQuit(loop, 20s));
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    CloseHandle(thread);

    ASSERT_EQ(seen.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].value, i);
        EXPECT_EQ(seen[static_cast<std::size_t>(i)].thread, GetCurrentThreadId());
    }
}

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
    EXPECT_EQ(order, (std::vector<std::string>{"quit", "after quit, same task", "next", "second run"}));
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
