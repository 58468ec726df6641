/*
 * Drives the error boxes of a real FLTK desktop and checks them from two sides: FLTK's own widgets
 * in this process, and the X server's windows as the probe sees them. A test shows a box, looks up
 * its X window, then lets the loop run while a timer, a posted task or an xdotool process supplies
 * the input. The callback given with a box counts or records its dismissal, and some callbacks
 * also quit the loop. The expectations after the run therefore depend on the loop having been
 * ended by the step under test.
 */
#include "platform/fltk/DesktopFltk.h"
#include "platform/fltk/ErrorIconFltk.h"

#include "tests/support/FltkLoopSupport.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <gtest/gtest.h>

#include "tests/support/XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <algorithm>
#include <memory>
#include <string>

using namespace std::chrono_literals;
using ambrix::test::afterXEvents;
using ambrix::test::BackgroundPrograms;
using ambrix::test::runGuarded;
using ambrix::test::syncFltk;
using ambrix::test::XProbe;

namespace {

class MessageBoxFltkTest : public ::testing::Test {
protected:
    platform::fltk::DesktopFltk desktop;
    platform::EventLoop& loop = desktop.loop();
    platform::MessageBoxService& boxes = desktop.messageBoxes();
    XProbe probe;
    // Declared last, so it is destroyed first, while the loop it refers to still exists.
    BackgroundPrograms programs{loop};

    ::Window boxWindow(const std::string& title)
    {
        // What FLTK has asked for must have reached the X server before the probe looks, or a box
        // just shown or closed would be reported wrongly. A result of 0 means no window has that
        // title.
        syncFltk();
        return probe.findByName(title);
    }
};

// Searches FLTK's list of shown windows, so a box must be up to be found; null if no label
// matches.
Fl_Window* fltkWindow(const std::string& title)
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w->label() && w->label() == title)
            return w;
    return nullptr;
}

TEST_F(MessageBoxFltkTest, ShowsTitleTextErrorIconAndOneOkButton)
{
    // In an FLTK label '@' starts a symbol, and '%' matters to printf-style formatting. The label
    // comparison below needs both to come through unchanged.
    const std::string text = "Cannot open Soundtrack.MP3: file not found @ 100%.";
    int dismissed = 0;
    boxes.showError("Ambrix", text, [&] { ++dismissed; });

    const ::Window x = boxWindow("Ambrix");
    ASSERT_NE(x, 0u);
    EXPECT_TRUE(probe.geometry(x).viewable);
    const Fl_Window* box = fltkWindow("Ambrix");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->modal());
    int buttons = 0;
    int icons = 0;
    int texts = 0;
    for (int i = 0; i < box->children(); ++i) {
        const Fl_Widget* child = box->child(i);
        if (const auto* button = dynamic_cast<const Fl_Button*>(child)) {
            ++buttons;
            EXPECT_STREQ(button->label(), "OK");
        }
        icons += dynamic_cast<const platform::fltk::ErrorIconFltk*>(child) != nullptr;
        texts += child->label() && child->label() == text;
    }
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(icons, 1);
    EXPECT_EQ(texts, 1);

    // Timers go on while it is up; after three ticks, Return presses OK.
    int ticks = 0;
    bool pressed = false;
    const auto timer = loop.startTimer(50ms, [&] {
        // Only the third tick, about 150 ms in, sends the key; later ticks return here, so Return
        // is pressed once.
        if (++ticks != 3)
            return;
        EXPECT_EQ(dismissed, 0);
        // xdotool sends the key to whichever window has the focus, so the box must have it first.
        probe.focus(x);
        programs.start({"xdotool", "key", "Return"}, [&](int status) {
            EXPECT_EQ(status, 0);
            pressed = true;
            loop.quit();
        });
    });
    runGuarded(loop);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(boxWindow("Ambrix"), 0u) << "the box is still up";
    EXPECT_GE(ticks, 3);
}

TEST_F(MessageBoxFltkTest, BoxesStackAndGoOneByOne)
{
    std::string dismissed;
    boxes.showError("first box", "one", [&] { dismissed += "1"; });
    boxes.showError("second box", "two", [&] { dismissed += "2"; });
    const ::Window first = boxWindow("first box");
    const ::Window second = boxWindow("second box");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    const auto order = probe.stacking();
    // The stacking list runs from bottom to top, so the later box must come after the first.
    EXPECT_LT(std::find(order.begin(), order.end(), first),
              std::find(order.begin(), order.end(), second));

    // Click OK on the top box: where its button is on screen.
    const Fl_Window* box = fltkWindow("second box");
    ASSERT_NE(box, nullptr);
    const Fl_Widget* ok = nullptr;
    for (int i = 0; i < box->children(); ++i)
        if (dynamic_cast<const Fl_Button*>(box->child(i)))
            ok = box->child(i);
    ASSERT_NE(ok, nullptr);
    const XProbe::Geometry g = probe.geometry(second);
    // Widget positions are relative to their window. With the window at x = 100 and a button at 40
    // that is 80 wide, the click lands at 100 + 40 + 40 = 180, the button's middle.
    const std::string okX = std::to_string(g.x + ok->x() + ok->w() / 2);
    const std::string okY = std::to_string(g.y + ok->y() + ok->h() / 2);

    programs.start({"xdotool", "mousemove", okX, okY, "click", "1"}, [&](int status) {
        EXPECT_EQ(status, 0);
        EXPECT_EQ(dismissed, "2");
        EXPECT_EQ(boxWindow("second box"), 0u);
        EXPECT_TRUE(probe.geometry(first).viewable);
        // Escape dismisses the one left, as a box with only OK does.
        probe.focus(first);
        // Started from the first program's exit callback, so Escape cannot overtake the click.
        programs.start({"xdotool", "key", "Escape"}, [&](int) { loop.quit(); });
    });
    runGuarded(loop);
    EXPECT_EQ(dismissed, "21");
    EXPECT_EQ(boxWindow("first box"), 0u);
}

TEST_F(MessageBoxFltkTest, ABoxUpWhenTheLoopQuitsGoesWithoutDismissed)
{
    int dismissed = 0;
    boxes.showError("left up", "text", [&] { ++dismissed; });
    ASSERT_NE(boxWindow("left up"), 0u);
    loop.post([&] { loop.quit(); });
    runGuarded(loop);
    EXPECT_EQ(boxWindow("left up"), 0u);
    // A second run handles the X events left by the box's closing, so a late dismissal would still
    // be counted.
    afterXEvents(loop, [&] { loop.quit(); });
    runGuarded(loop);
    EXPECT_EQ(dismissed, 0);
}

TEST_F(MessageBoxFltkTest, TheWindowManagersCloseDismissesTheBox)
{
    int dismissed = 0;
    boxes.showError("closed box", "text", [&] {
        ++dismissed;
        loop.quit();
    });
    const ::Window x = boxWindow("closed box");
    ASSERT_NE(x, 0u);
    loop.post([&] { probe.sendDeleteWindow(x); });
    runGuarded(loop);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(MessageBoxFltkTest, ABoxDestroyedByAnotherClientIsDismissed)
{
    int dismissed = 0;
    boxes.showError("destroyed box", "text", [&] {
        ++dismissed;
        loop.quit();
    });
    const ::Window x = boxWindow("destroyed box");
    ASSERT_NE(x, 0u);
    // Unlike a close request, this removes the X window on the server without asking FLTK first.
    loop.post([&] { probe.destroyWindow(x); });
    runGuarded(loop);
    EXPECT_EQ(dismissed, 1);
    // The next box shows as usual.
    boxes.showError("next box", "text", [] {});
    EXPECT_NE(boxWindow("next box"), 0u);
}

} // namespace
