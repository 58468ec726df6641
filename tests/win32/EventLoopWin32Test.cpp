#include "EventLoopWin32.h"
#include "MessageWindowWin32.h"

#include "LoopRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::EventLoopWin32;
using Clock = std::chrono::steady_clock;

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

// Runs `request` on a thread of its own after `delay`; the destructor waits for it to be done.
class Later {
public:
    Later(DWORD delay, std::function<void()> request) : delay_(delay), request_(std::move(request))
    {
        thread_ = CreateThread(nullptr, 0, &Later::main, this, 0, nullptr);
    }
    ~Later()
    {
        if (thread_ != nullptr) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
    }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;

    bool started() const { return thread_ != nullptr; }

private:
    static DWORD WINAPI main(void* parameter)
    {
        auto* self = static_cast<Later*>(parameter);
        Sleep(self->delay_);
        self->request_();
        return 0;
    }

    DWORD delay_;
    std::function<void()> request_;
    HANDLE thread_ = nullptr;
};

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

// Two timers due at the same moment, as the program's two are, the first one's handler slow (an
// open that waits its bound). A close or a quit requested during it is acted on as soon as it
// returns: the other timer's tick, overdue by then, does not run first.
TEST_F(EventLoopWin32Test, ARequestDuringASlowTickEndsTheLoopBeforeAnyOtherTick)
{
    struct Case {
        const char* name;
        bool byClose; // WM_CLOSE to a window of the loop's thread, or a task that quits
    };
    for (const Case& c : {Case{"WM_CLOSE", true}, Case{"posted quit", false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        platform::MessageWindowWin32 window(loop, [&](UINT message, WPARAM, LPARAM) {
            if (message != WM_CLOSE)
                return std::optional<LRESULT>();
            events.emplace_back("close");
            loop.quit();
            return std::optional<LRESULT>(0);
        });
        const std::function<void()> request = [&] {
            if (c.byClose)
                PostMessageA(window.handle(), WM_CLOSE, 0, 0);
            else
                loop.post([&] {
                    events.emplace_back("close");
                    loop.quit();
                });
        };
        Clock::time_point returned;
        bool slowed = false;
        const auto slow = loop.startTimer(300ms, [&] {
            events.emplace_back("slow tick");
            if (slowed)
                return;
            slowed = true;
            const Later later(500, request);
            ASSERT_TRUE(later.started());
            Sleep(1500);
            returned = Clock::now(); // `later` is done once this block is left
        });
        const auto other = loop.startTimer(300ms, [&] {
            events.emplace_back("other tick");
            Sleep(1500);
        });
        ASSERT_TRUE(runUntilQuit(loop, 20s));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - returned);
        EXPECT_EQ(events, (std::vector<std::string>{"slow tick", "close"}));
        EXPECT_LT(took, 500ms) << "the loop ended " << took.count() << " ms after the slow tick returned";
    }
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
