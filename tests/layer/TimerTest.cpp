/*
 * Checks a timer component against a simulated clock that the tests move by hand with advanceBy(),
 * so tick times and counts are exact. Each test gets its own platform, application and timer,
 * binds a handler, advances the clock and compares what ran. An exception from a handler is looked
 * for among the recorded message boxes.
 */
#include "vcl/Timer.h"
#include "platform/sim/SimPlatform.h"
#include "vcl/Application.h"

#include <gtest/gtest.h>

namespace {

class Timer : public ::testing::Test {
protected:
    Timer() : app(sim), timer(new vcl::TTimer(&app)) { app.Initialize(); }

    // Declared in the order of need: app is built on sim, so sim must be constructed first and
    // destroyed last.
    platform::sim::SimPlatform sim;
    vcl::TApplication app;
    vcl::TTimer* timer; // owned by app
};

TEST_F(Timer, IsEnabledEverySecondByDefaultAndStartsWhenItsHandlerIsBound)
{
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 1000u);
    std::vector<platform::sim::Millis> ticks;
    sim.clock().advanceBy(1500); // nothing bound yet: nothing runs
    timer->SetOnTimer([&](vcl::TObject* sender) {
        EXPECT_EQ(sender, timer);
        ticks.push_back(sim.clock().now());
    });
    sim.clock().advanceBy(3000);
    // The interval counts from the binding at 1500, not from construction; the tick due exactly at
    // the end, 4500, is included.
    EXPECT_EQ(ticks, (std::vector<platform::sim::Millis>{2500, 3500, 4500}));
}

TEST_F(Timer, RunsOnlyWhileEnabledWithAPositiveInterval)
{
    int ticks = 0;
    timer->SetOnTimer([&](vcl::TObject*) { ++ticks; });
    timer->SetEnabled(false);
    sim.clock().advanceBy(5000);
    EXPECT_EQ(ticks, 0);
    timer->SetEnabled(true);
    timer->SetInterval(0);
    sim.clock().advanceBy(5000);
    EXPECT_EQ(ticks, 0);
    timer->SetInterval(250);
    sim.clock().advanceBy(1000);
    // 1000 / 250, the last tick falling on the final millisecond.
    EXPECT_EQ(ticks, 4);
}

TEST_F(Timer, DestroyingItStopsIt)
{
    int ticks = 0;
    timer->SetOnTimer([&](vcl::TObject*) { ++ticks; });
    sim.clock().advanceBy(2000);
    delete timer;
    sim.clock().advanceBy(5000);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(sim.clock().activeTimers(), 0);
}

TEST_F(Timer, AHandlerThatThrowsIsReportedAndTheTimerKeepsRunning)
{
    int ticks = 0;
    timer->SetOnTimer([&](vcl::TObject*) {
        ++ticks;
        throw vcl::Exception("tick " + std::to_string(ticks) + " went wrong");
    });
    sim.clock().advanceBy(3000);
    EXPECT_EQ(ticks, 3);
    ASSERT_EQ(sim.boxes().all().size(), 3u); // three different messages
    // The thrown text has no full stop; the box shows one added.
    EXPECT_EQ(sim.boxes().all()[2].text, "tick 3 went wrong.");
    EXPECT_EQ(sim.boxes().all()[2].title, "Ambrixprj");
}

} // namespace
