// The loop stays fair when a tick's handler is slow: what arrives while it runs (a close request
// from the window manager, a signal, a posted task) is handled right after it returns, before
// the overdue tick, and the ticks after it keep to their grid.
#include "fltk/DesktopFltk.h"

#include "LoopTestSupport.h"

#include <gtest/gtest.h>

#include "XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using namespace std::chrono_literals;
using ambrix::test::runGuarded;
using ambrix::test::syncFltk;
using ambrix::test::XProbe;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kInterval = 200ms;
constexpr auto kSlow = 1500ms; // a tick's work, as long as an open that waits for a server
constexpr auto kStimulusAt = 1200ms; // into the slow tick

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct CloseToQuit final : platform::WindowEvents {
    platform::EventLoop& loop;
    explicit CloseToQuit(platform::EventLoop& l) : loop(l) {}
    void focusEntered() override {}
    void closeRequested() override { loop.quit(); }
};

class FairLoopFltkTest : public ::testing::Test {
protected:
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
    CloseToQuit events{loop};
    std::unique_ptr<platform::Window> window;

    ::Window showWindow()
    {
        platform::WindowSpec params;
        params.outer = {10, 10, 120, 30};
        params.caption = "FairLoop";
        window = desktop.createWindow(params, events);
        window->show();
        syncFltk();
        XProbe probe;
        const ::Window x = probe.findByName("FairLoop");
        EXPECT_NE(x, 0u);
        return x;
    }
};

// Sends `stimulus` from a thread of its own, kStimulusAt after start().
class Sender {
public:
    ~Sender()
    {
        if (thread_.joinable())
            thread_.join();
    }
    void start(std::function<void()> stimulus)
    {
        thread_ = std::thread([stimulus = std::move(stimulus)] {
            std::this_thread::sleep_for(kStimulusAt); // real time passing inside the slow tick
            stimulus();
        });
    }

private:
    std::thread thread_;
};

enum class Stimulus { CloseRequest, CloseRequestWithABoxUp, Signal, PostedQuit };

std::string name(Stimulus s)
{
    switch (s) {
    case Stimulus::CloseRequest: return "CloseRequest";
    case Stimulus::CloseRequestWithABoxUp: return "CloseRequestWithABoxUp";
    case Stimulus::Signal: return "Sigterm";
    case Stimulus::PostedQuit: return "PostedQuit";
    }
    return "?";
}

class SlowTickTest : public FairLoopFltkTest, public ::testing::WithParamInterface<Stimulus> {};

// Every tick's handler takes 1.5 s for the first three ticks. What comes in during the first
// must end the loop as soon as that handler returns: no overdue tick runs before it.
TEST_P(SlowTickTest, WhatArrivesDuringASlowTickEndsTheLoopRightAfterIt)
{
    const ::Window x = showWindow();
    if (GetParam() == Stimulus::CloseRequestWithABoxUp)
        desktop.messageBoxes().showError("Box", "A box is up.", [] {});

    Sender sender;
    int ticks = 0;
    Clock::time_point slowEnd{};
    const auto timer = loop.startTimer(kInterval, [&] {
        if (++ticks > 3)
            return;
        if (ticks == 1) {
            sender.start([&, x] {
                switch (GetParam()) {
                case Stimulus::CloseRequest:
                case Stimulus::CloseRequestWithABoxUp:
                    XProbe().sendDeleteWindow(x); // another client, as a window manager
                    break;
                case Stimulus::Signal:
                    ::kill(::getpid(), SIGTERM);
                    break;
                case Stimulus::PostedQuit:
                    loop.post([&] { loop.quit(); });
                    break;
                }
            });
        }
        std::this_thread::sleep_for(kSlow); // the handler's own work
        slowEnd = Clock::now();
    });
    runGuarded(loop, 20s);
    const Clock::time_point ended = Clock::now();

    EXPECT_EQ(ticks, 1) << "overdue ticks ran before what was pending";
    EXPECT_LT(millis(ended - slowEnd), 500) << "the loop ended long after the slow tick";
}

INSTANTIATE_TEST_SUITE_P(Stimuli, SlowTickTest,
                         ::testing::Values(Stimulus::CloseRequest, Stimulus::CloseRequestWithABoxUp,
                                           Stimulus::Signal, Stimulus::PostedQuit),
                         [](const auto& p) { return name(p.param); });

// A slow tick of timer a with a task posted during it: the task runs first, then each timer's
// overdue tick once, late (b's waited behind a's handler); after that the ticks of both fall
// on the grid again, one per grid point, with no burst.
TEST_F(FairLoopFltkTest, AfterASlowTickTheTaskRunsFirstAndTicksKeepToTheGrid)
{
    constexpr double kTolerance = 60; // ms; generous, for a loaded machine
    const double interval = millis(kInterval);
    Sender sender;
    std::vector<double> aTimes; // ms from the start
    std::vector<double> bTimes;
    double slowEnd = 0;
    double taskRan = 0;
    const Clock::time_point start = Clock::now();
    const auto a = loop.startTimer(kInterval, [&] {
        aTimes.push_back(millis(Clock::now() - start));
        if (aTimes.size() == 2) {
            sender.start([&] { loop.post([&] { taskRan = millis(Clock::now() - start); }); });
            std::this_thread::sleep_for(kSlow);
            slowEnd = millis(Clock::now() - start);
        }
        if (slowEnd > 0 && aTimes.back() > slowEnd + 1200)
            loop.quit();
    });
    const auto b = loop.startTimer(kInterval, [&] { bTimes.push_back(millis(Clock::now() - start)); });
    runGuarded(loop, 20s);

    ASSERT_GT(slowEnd, 0);
    ASSERT_GT(taskRan, 0) << "the posted task never ran";
    const auto firstGridPoint = static_cast<long>(slowEnd / interval) + 1;
    for (const auto& [timer, times] : {std::pair{"a", &aTimes}, std::pair{"b", &bTimes}}) {
        SCOPED_TRACE(std::string("timer ") + timer);
        std::vector<double> after;
        for (double t : *times)
            if (t > slowEnd - 1)
                after.push_back(t);
        ASSERT_GE(after.size(), 2u);
        EXPECT_LE(taskRan, after[0]) << "an overdue tick ran before the posted task";
        EXPECT_NEAR(after[0], slowEnd, kTolerance) << "the overdue tick comes once, right after";
        // Then the grid points not yet passed, each once: start + k * interval.
        for (std::size_t i = 1; i < after.size(); ++i) {
            SCOPED_TRACE("tick " + std::to_string(i) + " after the slow one, at " +
                         std::to_string(after[i]) + " ms");
            const double grid =
                static_cast<double>(firstGridPoint + static_cast<long>(i) - 1) * interval;
            EXPECT_NEAR(after[i], grid, kTolerance);
        }
    }
}

} // namespace
