// The loop stays fair when a tick's handler is slow: what arrives while it runs is handled right
// after it returns, before the overdue tick. Here what is the desktop's own: a close request
// while an error box is up, and a signal (the contract suite, tests/loop, has the close request
// and the posted task).
#include "platform/fltk/DesktopFltk.h"

#include "tests/support/AlarmThread.h"
#include "tests/support/FltkLoopSupport.h"

#include <gtest/gtest.h>

#include "tests/support/XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

using namespace std::chrono_literals;
using ambrix::test::AlarmThread;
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

enum class Stimulus { CloseRequestWithABoxUp, Signal };

std::string name(Stimulus s)
{
    switch (s) {
    case Stimulus::CloseRequestWithABoxUp:
        return "CloseRequestWithABoxUp";
    case Stimulus::Signal:
        return "Sigterm";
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

    std::unique_ptr<AlarmThread> sender; // real time passing inside the slow tick
    int ticks = 0;
    Clock::time_point slowEnd{};
    const auto timer = loop.startTimer(kInterval, [&] {
        if (++ticks > 3)
            return;
        if (ticks == 1) {
            sender = std::make_unique<AlarmThread>(kStimulusAt, [&, x] {
                switch (GetParam()) {
                case Stimulus::CloseRequestWithABoxUp:
                    XProbe().sendDeleteWindow(x); // another client, as a window manager
                    break;
                case Stimulus::Signal:
                    ::kill(::getpid(), SIGTERM);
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
                         ::testing::Values(Stimulus::CloseRequestWithABoxUp, Stimulus::Signal),
                         [](const auto& p) { return name(p.param); });

} // namespace
