#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/PlatformWin32.h"

#include "tests/win32/LoopRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::win32::PlatformWin32;

namespace {

// Reports every message box this thread creates, through the system's CBT hook.
class BoxWatcher {
public:
    explicit BoxWatcher(std::function<void(HWND)> onBox) : onBox_(std::move(onBox))
    {
        // Set before the hook is installed, because the callback finds its object only through
        // this pointer. There can be one watcher at a time.
        current_ = this;
        hook_ = SetWindowsHookExA(WH_CBT, &hook, nullptr, GetCurrentThreadId());
    }
    ~BoxWatcher()
    {
        UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    bool hooked() const { return hook_ != nullptr; }

private:
    static LRESULT CALLBACK hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // The window exists at this point but has not yet had WM_CREATE, so a box has no controls
        // to inspect yet. Handlers therefore post a task for that.
        if (code == HCBT_CREATEWND && current_ != nullptr) {
            const auto hwnd = reinterpret_cast<HWND>(wParam);
            char name[64] = "";
            GetClassNameA(hwnd, name, sizeof name);
            // The system's window class for dialog boxes, which message boxes use.
            if (std::string(name) == "#32770")
                current_->onBox_(hwnd);
        }
        // A nonzero result for HCBT_CREATEWND would keep the window from being created, so the
        // decision is left to the next hook.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline BoxWatcher* current_ = nullptr;
    std::function<void(HWND)> onBox_;
    HHOOK hook_ = nullptr;
};

// What a box showed, copied while it was up, since its windows are gone when the test makes its
// checks.
struct BoxContents {
    std::string title;
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    bool errorIcon = false;
    HWND owner = nullptr;
};

std::string textOf(HWND hwnd)
{
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

std::string classOf(HWND hwnd)
{
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

BOOL CALLBACK collectControl(HWND child, LPARAM parameter)
{
    auto& c = *reinterpret_cast<BoxContents*>(parameter);
    const std::string kind = classOf(child);
    const auto style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    // The type of a static control is a number in the low bits of the style, not a flag, so it is
    // masked out and compared whole.
    if (kind == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
        const auto icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        // LoadIcon gives the same shared handle each time for a system icon, so comparing handles
        // is enough.
        c.errorIcon = c.errorIcon || icon == LoadIconA(nullptr, IDI_ERROR);
    } else if (kind == "Static" && !textOf(child).empty()) {
        c.texts.push_back(textOf(child));
    } else if (kind == "Button") {
        c.buttons.push_back(textOf(child));
    }
    // TRUE goes on to the next child.
    return TRUE;
}

BoxContents inspect(HWND box)
{
    BoxContents contents;
    contents.title = textOf(box);
    contents.owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, &collectControl, reinterpret_cast<LPARAM>(&contents));
    return contents;
}

BOOL CALLBACK findApplicationWindow(HWND hwnd, LPARAM parameter)
{
    if (classOf(hwnd) == "AmbrixApplication")
        *reinterpret_cast<HWND*>(parameter) = hwnd;
    return TRUE;
}

HWND applicationWindow()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &findApplicationWindow,
                      reinterpret_cast<LPARAM>(&found));
    return found;
}

void dismiss(HWND box)
{
    // What a press of OK would send. It is posted, so the box closes from its own message loop
    // after the caller has returned.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

class MessageBoxServiceWin32Test : public ::testing::Test {
protected:
    // Without the hook no box would be noticed, and nothing would take it down.
    void SetUp() override { ASSERT_TRUE(watcher.hooked()); }

    // Takes down, after a while, any box a broken test left up, so that it fails instead of
    // hanging in the box.
    std::unique_ptr<platform::Timer> hangGuard()
    {
        // The quit also ends a test that waits in runUntilQuit. The timer has to be held by the
        // test until its end.
        return platform.loop().startTimer(60s, [this] {
            ADD_FAILURE() << "a box was left up";
            for (HWND box : boxes)
                if (IsWindow(box))
                    dismiss(box);
            platform.loop().quit();
        });
    }

    PlatformWin32 platform;
    std::vector<HWND> boxes;
    std::function<void(HWND)> onBox;
    // Declared last, so that the hook is in place only while boxes and onBox exist.
    BoxWatcher watcher{[this](HWND box) {
        boxes.push_back(box);
        if (onBox)
            onBox(box);
    }};
};

TEST_F(MessageBoxServiceWin32Test,
       ShowsAnErrorBoxWhileTimersAndTasksGoOnAndCallsDismissedOnceItHasGone)
{
    BoxContents seen;
    int ticksWhileUp = 0;
    bool taskRanWhileUp = false;
    onBox = [&](HWND box) {
        platform.loop().post([&, box] { taskRanWhileUp = IsWindow(box) != FALSE; });
    };
    const auto ticker = platform.loop().startTimer(20ms, [&] {
        if (boxes.empty() || !IsWindow(boxes[0]))
            return;
        if (++ticksWhileUp == 3) {
            seen = inspect(boxes[0]);
            dismiss(boxes[0]);
        }
    });
    const auto guard = hangGuard();

    int dismissed = 0;
    bool goneWhenDismissed = false;
    platform.messageBoxes().showError("Ambrixprj", "Cannot find the specified file.", [&] {
        ++dismissed;
        goneWhenDismissed = !IsWindow(boxes.at(0));
    });

    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(goneWhenDismissed);
    EXPECT_EQ(ticksWhileUp, 3);
    EXPECT_TRUE(taskRanWhileUp);
    EXPECT_EQ(seen.title, "Ambrixprj");
    EXPECT_EQ(seen.texts, std::vector<std::string>{"Cannot find the specified file."});
    ASSERT_EQ(seen.buttons.size(), 1u);
    EXPECT_EQ(seen.buttons[0], "OK");
    EXPECT_TRUE(seen.errorIcon);
    ASSERT_NE(applicationWindow(), nullptr);
    EXPECT_EQ(seen.owner, applicationWindow());
}

TEST_F(MessageBoxServiceWin32Test, ABoxShownWhileAnotherIsUpStacksOnItAndGoesFirst)
{
    std::vector<std::string> order;
    bool firstUpUnderSecond = false;
    HWND secondOwner = nullptr;
    onBox = [&](HWND box) {
        if (boxes.size() == 1)
            platform.loop().post([&] {
                platform.messageBoxes().showError("Ambrixprj", "second",
                                                  [&] { order.push_back("second"); });
            });
        else
            platform.loop().post([&, box] {
                firstUpUnderSecond = IsWindow(boxes[0]) && IsWindowEnabled(boxes[0]) == FALSE;
                secondOwner = GetWindow(box, GW_OWNER);
                dismiss(box);
            });
    };
    const auto closer = platform.loop().startTimer(20ms, [&] {
        if (boxes.size() == 2 && !IsWindow(boxes[1]) && IsWindow(boxes[0]))
            dismiss(boxes[0]);
    });
    const auto guard = hangGuard();

    platform.messageBoxes().showError("Ambrixprj", "first", [&] { order.push_back("first"); });

    EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(firstUpUnderSecond) << "the second box is modal over the first";
    EXPECT_EQ(secondOwner, boxes.at(0));
}

TEST_F(MessageBoxServiceWin32Test, ABoxStillUpWhenTheLoopQuitsIsTakenDownWithoutDismissed)
{
    bool dismissed = false;
    // Posted, so the quit arrives while showError() is still waiting in its box.
    onBox = [&](HWND) { platform.loop().post([&] { platform.loop().quit(); }); };
    platform.loop().post([&] {
        platform.messageBoxes().showError("Ambrixprj", "going away", [&] { dismissed = true; });
    });
    const auto guard = hangGuard();

    EXPECT_TRUE(runUntilQuit(platform.loop(), 60s));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(IsWindow(boxes[0]));
    EXPECT_FALSE(dismissed);
}

TEST_F(MessageBoxServiceWin32Test, TasksKeepTheirOrderAcrossATaskThatShowsABox)
{
    std::vector<std::string> order;
    platform.loop().post([&] {
        order.push_back("A shows a box");
        platform.messageBoxes().showError("Ambrixprj", "A's box", [] {});
        order.push_back("A's box gone");
        platform.loop().quit();
    });
    platform.loop().post([&] {
        order.push_back("B, queued behind A");
        platform.loop().post([&] {
            order.push_back("C, posted by B");
            dismiss(boxes.at(0));
        });
    });
    const auto guard = hangGuard();

    EXPECT_TRUE(runUntilQuit(platform.loop(), 60s));
    EXPECT_EQ(order, (std::vector<std::string>{"A shows a box", "B, queued behind A",
                                               "C, posted by B", "A's box gone"}));
}

TEST_F(MessageBoxServiceWin32Test, ReportFatalBlocksInAnErrorBoxTitledWithTheApplicationTitle)
{
    BoxContents seen;
    onBox = [&](HWND box) {
        platform.loop().post([&, box] {
            seen = inspect(box);
            dismiss(box);
        });
    };
    const auto guard = hangGuard();

    platform.reportFatal("The program cannot start: no window.");

    // Fatal, as the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(IsWindow(boxes[0]));
    EXPECT_EQ(seen.title, platform.applicationTitle());
    EXPECT_EQ(seen.texts, std::vector<std::string>{"The program cannot start: no window."});
    EXPECT_TRUE(seen.errorIcon);
}

} // namespace
