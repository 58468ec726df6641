#include "platform/fltk/DesktopFltk.h"

#include "tests/ico/IcoBuilder.h"
#include "tests/support/FltkLoopSupport.h"

#include <gtest/gtest.h>

#include "tests/support/XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <algorithm>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using ambrix::test::afterXEvents;
using ambrix::test::BackgroundPrograms;
using ambrix::test::runGuarded;
using ambrix::test::syncFltk;
using ambrix::test::XProbe;

namespace {

struct RecordedEvents final : platform::WindowEvents {
    int focusEntries = 0;
    int closeRequests = 0;
    std::function<void()> onClose;
    std::function<void()> onFocus;
    void focusEntered() override
    {
        ++focusEntries;
        if (onFocus)
            onFocus();
    }
    void closeRequested() override
    {
        ++closeRequests;
        if (onClose)
            onClose();
    }
};

// A 16-colour 32 x 32 icon, as the program's is: colour (x + y) mod 16, the left column clear.
ambrix::test::IcoImagePlan testIcon()
{
    ambrix::test::IcoImagePlan plan;
    plan.palette = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
                    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    plan.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 16); };
    plan.transparent = [](int x, int) { return x == 0; };
    return plan;
}

class WindowFltkTest : public ::testing::Test {
protected:
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
    XProbe probe;
    RecordedEvents events;
    std::vector<std::byte> icon = ambrix::test::buildIco({testIcon()});
    BackgroundPrograms programs{loop}; // last: joined before the rest goes

    // The program's window, with a caption of its own so that the test can find it.
    platform::WindowSpec windowSpec(const std::string& caption, bool enabled = false) const
    {
        platform::WindowSpec s;
        s.outer = {-80, -4, 112, 27};
        s.caption = caption;
        s.background = platform::Color{platform::Color::System::ButtonFace, 0};
        s.enabled = enabled;
        s.icon = icon;
        return s;
    }

    ::Window shown(platform::Window& window, const std::string& caption)
    {
        window.show();
        syncFltk();
        const ::Window x = probe.findByName(caption);
        EXPECT_NE(x, 0u) << caption;
        return x;
    }
};

TEST_F(WindowFltkTest, ShowsAtItsStoredOuterRectangleOffScreen)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    EXPECT_EQ(probe.findByName("Form1"), 0u) << "created hidden";
    const ::Window x = shown(*window, "Form1");
    const XProbe::Geometry g = probe.geometry(x);
    EXPECT_TRUE(g.viewable);
    EXPECT_EQ(g.x, -80);
    EXPECT_EQ(g.y, -4);
    EXPECT_EQ(g.width, 112);
    EXPECT_EQ(g.height, 27);
    // It stays there once FLTK has seen its own map and configure events.
    bool checked = false;
    afterXEvents(loop, [&] {
        syncFltk();
        const XProbe::Geometry later = probe.geometry(x);
        EXPECT_EQ(later.x, -80);
        EXPECT_EQ(later.y, -4);
        checked = true;
        loop.quit();
    });
    runGuarded(loop);
    EXPECT_TRUE(checked);
}

TEST_F(WindowFltkTest, HasItsCaptionBackgroundAndIcon)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    EXPECT_EQ(probe.name(x), "Form1");
    // The part left on screen, the 32 x 23 pixels at the corner, shows the button face.
    EXPECT_EQ(probe.pixel(10, 10), 0xf0f0f0u);
    EXPECT_EQ(probe.pixel(31, 22), 0xf0f0f0u);

    const std::vector<unsigned long> property = probe.longs(x, "_NET_WM_ICON");
    ASSERT_EQ(property.size(), 2u + 32 * 32);
    EXPECT_EQ(property[0], 32u);
    EXPECT_EQ(property[1], 32u);
    const auto plan = testIcon();
    for (int y = 0; y < 32; ++y)
        for (int px = 0; px < 32; ++px) {
            const std::uint32_t rgb = plan.palette[plan.pixel(px, y)];
            const unsigned long argb = px == 0 ? rgb : 0xff000000u | rgb;
            // Xlib hands 32-bit items back in longs, sign-extended.
            ASSERT_EQ(property[2 + static_cast<std::size_t>(y * 32 + px)] & 0xffffffffu, argb)
                << px << "," << y;
        }
}

TEST_F(WindowFltkTest, AsksForTheFocusOnlyWhenEnabled)
{
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        const std::string caption = enabled ? "enabled window" : "disabled window";
        const auto window = desktop.createWindow(windowSpec(caption, enabled), events);
        const ::Window x = shown(*window, caption);
        const auto hints = probe.hints(x);
        ASSERT_TRUE(hints.has_value());
        EXPECT_TRUE(hints->flags & InputHint);
        EXPECT_EQ(hints->input, enabled ? True : False);
    }
}

TEST_F(WindowFltkTest, ABadIconIsAClearError)
{
    platform::WindowSpec s = windowSpec("bad icon");
    const std::vector<std::byte> truncated(icon.begin(), icon.begin() + 30);
    s.icon = truncated;
    try {
        desktop.createWindow(s, events);
        FAIL() << "created";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("bad icon"), std::string::npos) << e.what();
    }
}

TEST_F(WindowFltkTest, WmDeleteWindowRequestsCloseAndTheWindowStays)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    events.onClose = [&] { loop.quit(); };
    loop.post([&] { probe.sendDeleteWindow(x); });
    runGuarded(loop);
    EXPECT_EQ(events.closeRequests, 1);
    syncFltk();
    EXPECT_TRUE(probe.geometry(x).viewable);
}

TEST_F(WindowFltkTest, WmDeleteWindowRequestsCloseWhileAMessageBoxIsUp)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    bool dismissed = false;
    desktop.messageBoxes().showError("a box", "up over the window", [&] { dismissed = true; });
    events.onClose = [&] { loop.quit(); };
    loop.post([&] { probe.sendDeleteWindow(x); });
    runGuarded(loop);
    EXPECT_EQ(events.closeRequests, 1);
    EXPECT_FALSE(dismissed);
}

// Another client destroys the X window (`xdotool windowclose`): that is a close request, and
// the window then goes without touching the X window that is no longer there; the loop and
// the program's other windows carry on. Also with a box up, and with the window kept open.
class WindowFltkDestroyedTest : public WindowFltkTest,
                                public ::testing::WithParamInterface<bool> {};

TEST_P(WindowFltkDestroyedTest, DestroyedByAnotherClientIsACloseAndTheWindowGoesCleanly)
{
    const bool boxUp = GetParam();
    auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    if (boxUp)
        desktop.messageBoxes().showError("a box", "up over the window", [] {});
    events.onClose = [&] {
        window.reset();
        loop.quit();
    };
    loop.post([&] { probe.destroyWindow(x); });
    runGuarded(loop);
    EXPECT_EQ(events.closeRequests, 1);
    EXPECT_EQ(window, nullptr);

    // What is left still works: a new window shows and takes a close request.
    RecordedEvents second;
    const auto other = desktop.createWindow(windowSpec("Form2"), second);
    const ::Window y = shown(*other, "Form2");
    second.onClose = [&] { loop.quit(); };
    loop.post([&] { probe.sendDeleteWindow(y); });
    runGuarded(loop);
    EXPECT_EQ(second.closeRequests, 1);
}

TEST_F(WindowFltkTest, DestroyedByAnotherClientIsReportedOnceWhenTheOwnerKeepsTheWindow)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    loop.post([&] { probe.destroyWindow(x); });
    afterXEvents(loop, [&] { afterXEvents(loop, [&] { loop.quit(); }); });
    runGuarded(loop);
    EXPECT_EQ(events.closeRequests, 1);
    window->show(); // a window whose X window is gone shows no more; it must not fail either
    syncFltk();
}

INSTANTIATE_TEST_SUITE_P(BoxUpOrNot, WindowFltkDestroyedTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "WithABoxUp" : "Alone"; });

// The pointer at (5, 10) is over the part of the window left on screen. Another client's
// window covers its right part; FLTK raises a window that is clicked, unless it is disabled.
class WindowFltkInputTest : public WindowFltkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowFltkInputTest, ClickAndEscapeReachTheWindowOnlyWhenEnabled)
{
    const bool enabled = GetParam();
    const auto window = desktop.createWindow(windowSpec("Form1", enabled), events);
    const ::Window x = shown(*window, "Form1");
    const ::Window other = probe.createWindow(20, 0, 60, 60);
    auto above = [&] {
        const auto order = probe.stacking();
        return std::find(order.begin(), order.end(), x) >
               std::find(order.begin(), order.end(), other);
    };
    ASSERT_FALSE(above());

    bool done = false;
    programs.start({"xdotool", "mousemove", "5", "10", "click", "1"}, [&](int status) {
        EXPECT_EQ(status, 0);
        syncFltk(); // FLTK's raise, if any, has reached the server
        EXPECT_EQ(above(), enabled);
        probe.focus(x);
        programs.start({"xdotool", "key", "Escape"}, [&](int keyStatus) {
            EXPECT_EQ(keyStatus, 0);
            done = true;
            loop.quit();
        });
    });
    runGuarded(loop);
    EXPECT_TRUE(done);
    EXPECT_EQ(events.closeRequests, 0);
    syncFltk();
    EXPECT_TRUE(probe.geometry(x).viewable) << "Escape closed the window";
}

INSTANTIATE_TEST_SUITE_P(EnabledOrNot, WindowFltkInputTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Enabled" : "Disabled"; });

TEST_F(WindowFltkTest, ReportsEachEntryOfTheFocus)
{
    const auto window = desktop.createWindow(windowSpec("Form1"), events);
    const ::Window x = shown(*window, "Form1");
    probe.focus(PointerRoot);

    // Focus that only follows the pointer (no window manager) is not an entry.
    programs.start({"xdotool", "mousemove", "5", "10"}, [&](int status) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(events.focusEntries, 0);
        programs.start({"xdotool", "windowfocus", "--sync", std::to_string(x)}, [&](int) {
            EXPECT_EQ(events.focusEntries, 1);
            probe.focus(PointerRoot);
            probe.focus(x);
            afterXEvents(loop, [&] {
                EXPECT_EQ(events.focusEntries, 2);
                loop.quit();
            });
        });
    });
    runGuarded(loop);
    EXPECT_EQ(events.focusEntries, 2);
}

} // namespace
