// The run guard of the tests (tests/support/LoopRunGuard.h) on each real loop: it ends a run
// that nothing quits and says so, and a quit it posts too late for its own run does not end
// the next one.
#include "tests/support/LoopRunGuard.h"
#include "tests/loop/EventLoopContract.h"

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace ambrix::test {
namespace {

TEST_P(EventLoopThreadContract, TheRunGuardEndsOnlyTheRunItGuards)
{
    LoopFixture& fx = *fixture;
    platform::EventLoop& loop = fx.loop();
    EXPECT_EQ(runLoop(loop, 50ms), LoopEnd::TimeLimit);

    // The guard fires while the task that quits is still busy: its quit comes after that run's.
    loop.post([&] {
        loop.quit();
        fx.beBusy(200ms);
    });
    runLoop(loop, 20ms);
    bool quitByItsTimer = false;
    const auto timer = loop.startTimer(300ms, [&] {
        quitByItsTimer = true;
        loop.quit();
    });
    EXPECT_EQ(runLoop(loop, 20s), LoopEnd::Quit);
    EXPECT_TRUE(quitByItsTimer) << "the earlier run's guard ended this run";
}

} // namespace
} // namespace ambrix::test
