// Tests that need a process of their own: no display opened before them.
#include "platform/fltk/DesktopFltk.h"
#include "platform/linux/StandardStreams.h"

#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include "tests/support/XProbe.h" // Xlib too
#include <FL/x.H> // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string constructionError()
{
    try {
        platform::fltk::DesktopFltk desktop;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(NoDisplay, WithoutDisplaySetTheDesktopSaysSo)
{
    ::unsetenv("DISPLAY");
    EXPECT_EQ(constructionError(), "no display: DISPLAY is not set");
}

TEST(NoDisplay, ADisplayThatIsNotThereIsNamed)
{
    struct stat st {};
    ASSERT_NE(::stat("/tmp/.X11-unix/X65000", &st), 0) << "display :65000 exists here";
    ::setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(constructionError(), "cannot open display :65000");
}

// The X server goes away under a running loop: the process ends with status 1 and says which
// display it lost (fork: the child opens the display).
TEST(LostDisplay, EndsTheProcessWithAMessage)
{
    EXPECT_EXIT(
        {
            ambrix::test::XvfbServer server;
            server.exportDisplay();
            platform::fltk::DesktopFltk desktop;
            desktop.loop().post([&] { server.kill(); });
            desktop.loop().run();
        },
        ::testing::ExitedWithCode(1),
        "^ambrix_fltk_process_tests: lost the connection to the X display :[0-9]+");
}

// A signal that the loop cannot act on in time still ends the process: the watchdog writes a
// line and exits with 128 + the signal's number, two seconds after the signal. A teardown that
// ends in time is left alone (the watchdog goes with the loop). Each case in a child process;
// the X server is the parent's, so that nothing of the child outlives it.
struct WatchdogCase {
    const char* name;
    int signal;
    enum { StuckInATick, StuckAfterTheLoop, EndsInTime } what;
};

class Watchdog : public ::testing::TestWithParam<WatchdogCase> {};

TEST_P(Watchdog, EndsAProcessThatDoesNotEndWithinTwoSecondsOfASignal)
{
    const WatchdogCase c = GetParam();
    ambrix::test::XvfbServer server;
    server.exportDisplay();
    const auto child = [&c] {
        {
            platform::fltk::DesktopFltk desktop;
            platform::EventLoop& loop = desktop.loop();
            const auto timer = loop.startTimer(50ms, [&c] {
                std::raise(c.signal);
                if (c.what == WatchdogCase::StuckInATick)
                    std::this_thread::sleep_for(60s); // a call that does not come back
            });
            loop.run();
            if (c.what == WatchdogCase::StuckAfterTheLoop)
                std::this_thread::sleep_for(
                    60s); // a teardown that hangs, with the loop still there
        }
        std::this_thread::sleep_for(3s); // past the watchdog's time: it must be gone
        std::exit(0);
    };
    const Clock::time_point start = Clock::now();
    if (c.what == WatchdogCase::EndsInTime) {
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    } else {
        const std::string line = std::string("did not end within 2 seconds of SIG") +
                                 sigabbrev_np(c.signal) + "; ending now";
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(128 + c.signal), line);
        const auto took = Clock::now() - start;
        EXPECT_GE(took, 2s) << "the loop was not given its two seconds";
        EXPECT_LT(took, 10s);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watchdog,
    ::testing::Values(WatchdogCase{"SigtermStuckInATick", SIGTERM, WatchdogCase::StuckInATick},
                      WatchdogCase{"SigintStuckInATick", SIGINT, WatchdogCase::StuckInATick},
                      WatchdogCase{"SighupStuckAfterTheLoop", SIGHUP,
                                   WatchdogCase::StuckAfterTheLoop},
                      WatchdogCase{"SigtermEndsInTime", SIGTERM, WatchdogCase::EndsInTime}),
    [](const auto& p) { return std::string(p.param.name); });

// A close of the window ends the loop's run; once the desktop is told that this is the end of
// the process (as the program tells it), a teardown that hangs after that is ended by the
// watchdog, with status 0, since the close is what was asked. A loop not told so (a test's) is
// left alone.
struct CloseWatchdogCase {
    const char* name;
    bool endsProcess; // endProcessSoonAfterRun() was called
    bool hangs; // the teardown after the loop hangs for 10 s
    int status; // the child's exit status
    bool watchdogLine; // the watchdog's line on stderr
};

class CloseWatchdog : public ::testing::TestWithParam<CloseWatchdogCase> {};

struct CloseQuits final : platform::WindowEvents {
    platform::EventLoop* loop = nullptr;
    void focusEntered() override {}
    void closeRequested() override { loop->quit(); }
};

TEST_P(CloseWatchdog, EndsAProcessThatHangsAfterItsWindowsClose)
{
    const CloseWatchdogCase c = GetParam();
    ambrix::test::XvfbServer server;
    server.exportDisplay();
    const auto child = [&c] {
        {
            platform::fltk::DesktopFltk desktop;
            if (c.endsProcess)
                desktop.endProcessSoonAfterRun();
            CloseQuits events;
            events.loop = &desktop.loop();
            platform::WindowSpec params;
            params.outer = {10, 10, 60, 40};
            params.caption = "closed-by-test";
            const auto window = desktop.createWindow(params, events);
            window->show();
            const ambrix::test::XProbe probe;
            const auto timer = desktop.loop().startTimer(50ms, [&] {
                if (const ::Window x = probe.findByName(params.caption))
                    probe.sendDeleteWindow(x);
            });
            ::alarm(30); // no close at all fails the case (SIGALRM) instead of the run
            desktop.loop().run();
            if (c.hangs)
                std::this_thread::sleep_for(10s); // a teardown that hangs, the loop still there
        }
        std::exit(7);
    };
    const Clock::time_point start = Clock::now();
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(c.status),
                c.watchdogLine ? "did not end within 2 seconds of the request to end; ending now"
                               : "");
    if (c.watchdogLine) {
        EXPECT_LT(Clock::now() - start, 8s) << "the hang outlived the watchdog";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CloseWatchdog,
    ::testing::Values(CloseWatchdogCase{"HangsAfterTheClose", true, true, 0, true},
                      CloseWatchdogCase{"EndsInTime", true, false, 7, false},
                      CloseWatchdogCase{"ATestsLoopIsLeftAlone", false, true, 7, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Started with a standard stream closed: it is opened on /dev/null before the display, so the
// X connection does not take its place, and a library's warning written there does not go
// into the X stream. Each case in a child process.
class StandardStreams : public ::testing::TestWithParam<int> {};

TEST_P(StandardStreams, AClosedOneIsOpenedOnDevNullAndTheDisplayWorks)
{
    const int stream = GetParam();
    ambrix::test::XvfbServer server;
    server.exportDisplay();
    EXPECT_EXIT(
        {
            ::close(stream);
            platform::linuxos::openClosedStandardStreams();
            struct stat opened {};
            struct stat null {};
            if (::fstat(stream, &opened) != 0 || ::stat("/dev/null", &null) != 0 ||
                opened.st_rdev != null.st_rdev || !S_ISCHR(opened.st_mode))
                std::_Exit(10); // not the null device
            platform::fltk::DesktopFltk desktop;
            if (ConnectionNumber(fl_display) <= 2)
                std::_Exit(11); // the X connection took a standard stream's place
            const char warning[] = "a library's warning\n";
            if (::write(stream, warning, sizeof warning - 1) < 0)
                std::_Exit(12);
            bool roundTrip = false;
            desktop.loop().post([&] {
                XSync(fl_display, False); // a corrupt X stream fails or hangs here
                roundTrip = true;
                desktop.loop().quit();
            });
            ::alarm(10); // a hang fails the case (SIGALRM) instead of the whole run
            desktop.loop().run();
            std::exit(roundTrip ? 0 : 13);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardStreams, ::testing::Values(0, 1, 2), [](const auto& p) {
    return std::string(p.param == 0 ? "Stdin" : p.param == 1 ? "Stdout" : "Stderr");
});

// Opening them touches nothing that is open.
TEST(StandardStreams, OpenOnesAreLeftAsTheyAre)
{
    struct stat before {};
    ASSERT_EQ(::fstat(2, &before), 0);
    platform::linuxos::openClosedStandardStreams();
    struct stat after {};
    ASSERT_EQ(::fstat(2, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_dev, after.st_dev);
}

} // namespace
