// The window under a real window manager (openbox, when it is installed): its frame has the
// stored rectangle, and the manager leaves the focus to windows that want it.
#include "platform/fltk/DesktopFltk.h"

#include "tests/support/FltkLoopSupport.h"
#include "tests/support/SkipVerdict.h"
#include "tests/support/XvfbEnvironment.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>

#include "tests/support/XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that openbox inherits this process's environment, where an X client
// looks up its DISPLAY.
extern char** environ;

using ambrix::test::runGuarded;
using ambrix::test::syncFltk;
using ambrix::test::XProbe;

namespace {

bool haveOpenbox()
{
    return ::access("/usr/bin/openbox", X_OK) == 0;
}

// openbox on the test's Xvfb, ready once it frames a window of ours (its check property
// comes earlier, before it manages windows).
class OpenboxEnvironment : public ::testing::Environment {
public:
    // Starts openbox and returns only when a ReparentNotify shows that it has framed a throwaway
    // window. Where openbox is not installed it does nothing and pid_ stays -1.
    void SetUp() override
    {
        if (!haveOpenbox())
            return;
        // posix_spawn wants an array of pointers to non-const char, so the arguments are local
        // arrays and not string literals.
        char name[] = "openbox";
        char noSession[] = "--sm-disable";
        char* argv[] = {name, noSession, nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawn(&pid_, "/usr/bin/openbox", &quiet, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&quiet);
        ASSERT_EQ(spawned, 0);

        XProbe probe;
        const ::Window sample =
            XCreateSimpleWindow(probe.display(), probe.root(), 0, 0, 10, 10, 0, 0, 0);
        // The event mask goes in before the window is mapped; selected later, it could miss the
        // ReparentNotify this method waits for.
        XSelectInput(probe.display(), sample, StructureNotifyMask);
        XMapWindow(probe.display(), sample);
        probe.sync();
        // XPending comes before poll because events that Xlib has already read into its queue no
        // longer make the connection readable. Poll therefore sleeps only with an empty queue, for
        // at most 30 seconds at a time, and a result of 0 (time out) or -1 ends the set-up with a
        // failure.
        for (bool framed = false; !framed;) {
            pollfd p{ConnectionNumber(probe.display()), POLLIN, 0};
            if (!XPending(probe.display())) {
                ASSERT_GT(poll(&p, 1, 30000), 0) << "openbox did not start";
            }
            while (XPending(probe.display())) {
                XEvent event;
                XNextEvent(probe.display(), &event);
                framed = framed || event.type == ReparentNotify;
            }
        }
        XDestroyWindow(probe.display(), sample);
        probe.sync();
    }
    void TearDown() override
    {
        // The check matters beyond tidiness: kill with a pid of -1 would signal every process this
        // user may signal. The wait after it collects the child, so no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Counts focus entries and lets a test hook into them. The count is raised before onFocus runs, so
// a hook that quits the loop leaves it up to date.
struct CountedEvents final : platform::WindowEvents {
    int focusEntries = 0;
    std::function<void()> onFocus;
    void focusEntered() override
    {
        ++focusEntries;
        if (onFocus)
            onFocus();
    }
    void closeRequested() override {}
};

class WindowManagerFltkTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        if (!haveOpenbox())
            GTEST_SKIP() << "openbox is not installed";
    }

    // The rectangle begins left of and above the screen: it spans x from -80 to 32 and y from -4
    // to 23. The frame test repeats these four numbers, so change them together.
    platform::WindowSpec windowSpec(const std::string& caption, bool enabled) const
    {
        platform::WindowSpec s;
        s.outer = {-80, -4, 112, 27};
        s.caption = caption;
        s.background = platform::Color{platform::Color::System::ButtonFace, 0};
        s.enabled = enabled;
        return s;
    }

    ::Window parentOf(::Window window) const
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        // A failed query gives 0, the same as having no parent, and that ends the walk in frameOf.
        // A child list that Xlib does return belongs to the caller and is freed here.
        if (!XQueryTree(probe.display(), window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return parent;
    }

    // The window manager's frame around `client`: its ancestor just below the root; 0 while
    // it has none.
    ::Window frameOf(::Window client) const
    {
        ::Window frame = 0;
        // Remembers the last window before the root. For a client inside a frame it ends on the
        // frame; for a client directly under the root it ends on the client itself, which the
        // return turns into 0.
        for (::Window w = client; w && w != probe.root(); w = parentOf(w))
            frame = w;
        return frame == client ? 0 : frame;
    }

    // The window named `name`, at any depth under the root.
    ::Window findNamed(::Window under, const std::string& name) const
    {
        ::Window root = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(probe.display(), under, &root, &parent, &children, &count) || !children)
            return 0;
        ::Window found = 0;
        // Looks at a child before the child's own subtree and stops at the first match. The
        // descent is needed because a framed client is no longer a direct child of the root.
        for (unsigned i = 0; i < count && !found; ++i)
            found = probe.name(children[i]) == name ? children[i] : findNamed(children[i], name);
        XFree(children);
        return found;
    }

    // Calls `check` after every change of a top-level window, as the probe hears of it, until
    // it returns true; then quits the loop.
    void onEachTopLevelChange(std::function<bool()> check)
    {
        // There is room for one check at a time. Call this before showing the window, so that its
        // first changes are heard too.
        check_ = std::move(check);
        XSelectInput(probe.display(), probe.root(), SubstructureNotifyMask);
        probe.sync();
        Fl::add_fd(ConnectionNumber(probe.display()), FL_READ, probeReadable, this);
    }

    // FLTK holds a bare pointer to this fixture along with the descriptor, so the registration
    // must go before the fixture and its probe do. In a test that never registered there is
    // nothing to remove.
    void TearDown() override { Fl::remove_fd(ConnectionNumber(probe.display())); }

    // Declared before loop, which is a reference taken from it during construction.
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
    XProbe probe;

private:
    static void probeReadable(int, void* self)
    {
        auto* test = static_cast<WindowManagerFltkTest*>(self);
        Display* display = test->probe.display();
        // The check's own round trips may queue further events without the fd showing them.
        do {
            // The events' contents are not used: that some arrived is reason enough to run the
            // check. XQLength below counts only what Xlib already holds and reads nothing from the
            // connection.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
            }
            if (test->check_ && test->check_()) {
                // Cleared after the check has returned, so it is not destroyed while running;
                // later events then find no check to call.
                test->check_ = nullptr;
                test->loop.quit();
            }
        } while (test->check_ && XQLength(display) > 0);
    }

    std::function<bool()> check_;
};

TEST_F(WindowManagerFltkTest, TheFrameHasTheStoredRectangleAndTheClientSitsInside)
{
    CountedEvents events;
    const auto window = desktop.createWindow(windowSpec("Form1", false), events);
    ::Window client = 0;
    XProbe::Geometry frame;
    std::vector<unsigned long> extents;
    // The manager moves and decorates in several steps, so the check samples the state after each
    // one and accepts it only when all four extents and the whole rectangle fit. The captured
    // locals keep the last sample for the assertions after the loop.
    onEachTopLevelChange([&] {
        syncFltk();
        client = findNamed(probe.root(), "Form1");
        if (!client || !frameOf(client))
            return false;
        // The property lists left, right, top and bottom, in that order, and the indices below
        // rely on it.
        extents = probe.longs(client, "_NET_FRAME_EXTENTS");
        frame = probe.geometry(frameOf(client));
        return extents.size() == 4 && frame.x == -80 && frame.y == -4 && frame.width == 112 &&
               frame.height == 27;
    });
    window->show();
    runGuarded(loop);
    ASSERT_EQ(extents.size(), 4u);
    // If the extents were 1, 1, 20 and 5, say, the client would be expected at x -79 and y 16, 110
    // wide and 2 high. Borders that use up the whole 27 pixels still leave the client one pixel,
    // hence the max.
    const XProbe::Geometry inside = probe.geometry(client);
    const auto left = static_cast<int>(extents[0]);
    const auto right = static_cast<int>(extents[1]);
    const auto top = static_cast<int>(extents[2]);
    const auto bottom = static_cast<int>(extents[3]);
    EXPECT_EQ(inside.x, -80 + left);
    EXPECT_EQ(inside.y, -4 + top);
    EXPECT_EQ(inside.width, std::max(1, 112 - left - right));
    EXPECT_EQ(inside.height, std::max(1, 27 - top - bottom));
}

TEST_F(WindowManagerFltkTest, TheManagerGivesTheFocusToAnEnabledWindowOnlyNotADisabledOne)
{
    // Both event objects are declared before the windows that report to them, and so outlive them.
    CountedEvents disabledEvents;
    CountedEvents enabledEvents;
    const auto disabled = desktop.createWindow(windowSpec("disabled", false), disabledEvents);
    const auto enabled = desktop.createWindow(windowSpec("enabled", true), enabledEvents);
    // The manager maps windows in order: once it has focused the second, it is done with the
    // first.
    enabledEvents.onFocus = [&] { loop.quit(); };
    disabled->show();
    enabled->show();
    runGuarded(loop);
    EXPECT_EQ(enabledEvents.focusEntries, 1);
    EXPECT_EQ(disabledEvents.focusEntries, 0);
}

} // namespace

// GoogleTest takes ownership of the environments, sets them up in the order added and tears them
// down in reverse. Xvfb must come first: openbox needs its display at the start and is stopped
// before the display goes.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ambrix::test::XvfbEnvironment);
    ::testing::AddGlobalTestEnvironment(new OpenboxEnvironment);
    return ambrix::test::runAllTestsWithoutSkips();
}
