#include "platform/win32/WindowWin32.h"
#include "platform/ApplicationTitle.h"
#include "platform/win32/AppWindowWin32.h"
#include "platform/win32/PlatformWin32.h"

#include "tests/support/SkipVerdict.h"
#include "tests/win32/LoopRun.h"
#include "tests/win32/ResourceFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::Color;
using platform::WindowSpec;
using platform::win32::PlatformWin32;
using platform::win32::WindowWin32;

int runShowStateChild(int argc, char** argv); // WindowShowStateTest.cpp

namespace {

// Counts only, so a test can tell one report from two. Each log is declared before the window that
// reports to it and so outlives it.
struct EventLog final : platform::WindowEvents {
    int focusEntries = 0;
    int closeRequests = 0;
    void focusEntered() override { ++focusEntries; }
    void closeRequested() override { ++closeRequests; }
};

std::string windowText(HWND hwnd)
{
    char text[256] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

HWND handleOf(const platform::Window& window)
{
    // The cast is to a reference: a window of another type throws std::bad_cast instead of
    // yielding a null handle.
    return dynamic_cast<const WindowWin32&>(window).handle();
}

WindowSpec storedMainWindow(std::span<const std::byte> icon)
{
    WindowSpec params;
    // Left, top, width and height, not right and bottom.
    params.outer = {-80, -4, 112, 27};
    params.caption = "Form1";
    params.background = {Color::System::ButtonFace, 0};
    params.enabled = false;
    // A span owns nothing: the caller's bytes must live for as long as the specification is used.
    params.icon = icon;
    return params;
}

class WindowWin32Test : public ::testing::Test {
protected:
    // The windows are locals of the test bodies, so they are destroyed before this member is.
    PlatformWin32 platform;
    EventLog events;
    std::vector<std::byte> ico = resourceFile("Ambrix.ico");
};

TEST_F(WindowWin32Test, IsCreatedHiddenAndDisabledAtItsStoredOuterRectangle)
{
    const auto window = platform.createWindow(storedMainWindow(ico), events);
    const HWND hwnd = handleOf(*window);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    EXPECT_EQ(windowText(hwnd), "Form1");
    const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    // The constant is several style bits; comparing the masked value with the whole constant
    // requires all of them, not just one.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));

    RECT rect;
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    EXPECT_EQ(rect.left, -80);
    EXPECT_EQ(rect.top, -4);
    // -80 + 112 = 32, and below -4 + 27 = 23.
    EXPECT_EQ(rect.right, 32);
    EXPECT_EQ(rect.bottom, 23);

    window->show();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsWindowEnabled(hwnd));
    // Showing must neither move nor resize the window, though its stored position is partly
    // negative.
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    EXPECT_EQ(rect.left, -80);
    EXPECT_EQ(rect.top, -4);
    EXPECT_EQ(rect.right - rect.left, 112);
    EXPECT_EQ(rect.bottom - rect.top, 27);
}

TEST_F(WindowWin32Test, TheTaskbarEntryIsTheApplicationWindowTitledWithTheApplicationTitle)
{
    const auto window = platform.createWindow(storedMainWindow(ico), events);
    const HWND app = GetWindow(handleOf(*window), GW_OWNER);
    ASSERT_NE(app, nullptr);
    // The owner has no owner itself, so the chain ends here.
    EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
    EXPECT_EQ(windowText(app), platform::applicationTitleFor(AMBRIX_TEST_EXE));
    EXPECT_EQ(windowText(app), platform.applicationTitle());
    EXPECT_TRUE(IsWindowEnabled(app));

    window->show();
    EXPECT_TRUE(IsWindowVisible(app));
    // Its close (the taskbar's "Close window") is the disabled main window's close request.
    SendMessageA(app, WM_SYSCOMMAND, SC_CLOSE, 0);
    // Exactly one request: the system command must not be reported again when it turns into a
    // WM_CLOSE. Neither window may be destroyed by it.
    EXPECT_EQ(events.closeRequests, 1);
    EXPECT_TRUE(IsWindow(handleOf(*window)));
    EXPECT_TRUE(IsWindow(app));
}

TEST_F(WindowWin32Test, TheTaskbarCloseGoesToTheFirstWindowStillThere)
{
    EventLog secondEvents;
    auto first = platform.createWindow(storedMainWindow(ico), events);
    const auto second = platform.createWindow(storedMainWindow({}), secondEvents);
    const HWND app = GetWindow(handleOf(*first), GW_OWNER);
    SendMessageA(app, WM_CLOSE, 0, 0);
    EXPECT_EQ(events.closeRequests, 1);
    EXPECT_EQ(secondEvents.closeRequests, 0);
    // Destroying the first window must leave the application window working, with its close now
    // going to the second.
    first.reset();
    SendMessageA(app, WM_CLOSE, 0, 0);
    EXPECT_EQ(secondEvents.closeRequests, 1);
}

TEST_F(WindowWin32Test, CloseIsAskedOfTheOwnerAndTheWindowStays)
{
    WindowSpec params = storedMainWindow(ico);
    params.enabled = true;
    const auto window = platform.createWindow(params, events);
    const HWND hwnd = handleOf(*window);
    window->show();
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0); // the close box
    // One from each message. Default handling of WM_CLOSE would destroy the window, so its
    // survival below shows that the request is only reported.
    EXPECT_EQ(events.closeRequests, 2);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WindowWin32Test, EveryEntryOfFocusIsReported)
{
    WindowSpec params = storedMainWindow(ico);
    // A disabled window cannot take the keyboard focus by being shown or clicked, so this test
    // needs enabled ones.
    params.enabled = true;
    params.outer = {100, 100, 200, 120};
    const auto window = platform.createWindow(params, events);
    EventLog otherEvents;
    params.outer = {400, 100, 200, 120};
    const auto other = platform.createWindow(params, otherEvents);
    window->show();
    other->show();

    // show() may already have brought focus, so the counts below are relative to this one.
    const int before = events.focusEntries;
    SetFocus(handleOf(*window));
    EXPECT_EQ(events.focusEntries, before + 1);
    // Focus has to leave first: SetFocus on the window that already has it sends no new
    // WM_SETFOCUS.
    SetFocus(handleOf(*other));
    SetFocus(handleOf(*window));
    EXPECT_EQ(events.focusEntries, before + 2);
}

TEST_F(WindowWin32Test, ShowingADisabledWindowGivesItNoFocus)
{
    const auto window = platform.createWindow(storedMainWindow(ico), events);
    window->show();
    runFor(platform.loop(), 300ms); // whatever activation the desktop does arrives meanwhile
    EXPECT_EQ(events.focusEntries, 0);
    EXPECT_NE(GetFocus(), handleOf(*window));
}

TEST_F(WindowWin32Test, PaintsItsBackgroundInTheStoredColour)
{
    struct Case {
        Color colour;
        COLORREF expected;
    };
    // The plain colour is stored as 0xRRGGBB, while a COLORREF keeps red in its lowest byte:
    // 0x123456 must come out as 0x563412.
    for (const Case& c : {Case{{Color::System::ButtonFace, 0}, GetSysColor(COLOR_BTNFACE)},
                          Case{{Color::System::Window, 0}, GetSysColor(COLOR_WINDOW)},
                          Case{{Color::System::None, 0x123456}, RGB(0x12, 0x34, 0x56)}}) {
        WindowSpec params = storedMainWindow(ico);
        params.outer = {10, 10, 200, 150};
        params.background = c.colour;
        const auto window = platform.createWindow(params, events);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        // Made to match the screen, because a new memory DC is monochrome and so would be a bitmap
        // made to match it.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 150);
        HGDIOBJ old = SelectObject(dc, bitmap);
        // The message carries the DC to paint in, so the background lands in the bitmap and the
        // window can stay hidden.
        SendMessageA(handleOf(*window), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        EXPECT_EQ(GetPixel(dc, 5, 5), c.expected) << "colour 0x" << std::hex << c.colour.rgb;
        // A bitmap cannot be deleted properly while it is selected into a DC, so the old one goes
        // back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
    }
}

// The expected look of the .ico's 32x32 4-bit image over `background`, pixel by pixel.
std::vector<COLORREF> expectedIconPixels(const std::vector<std::byte>& ico, COLORREF background)
{
    const auto byte = [&](std::size_t i) { return std::to_integer<unsigned>(ico.at(i)); };
    const std::size_t image = byte(18) | byte(19) << 8 | byte(20) << 16 | byte(21) << 24;
    const std::size_t palette = image + 40;
    const std::size_t xorBits = palette + 16 * 4;
    const std::size_t andBits = xorBits + 32 * 16;
    std::vector<COLORREF> pixels;
    for (std::size_t y = 0; y < 32; ++y) {
        const std::size_t row = 31 - y; // stored bottom-up
        for (std::size_t x = 0; x < 32; ++x) {
            const unsigned pair = byte(xorBits + row * 16 + x / 2);
            const std::size_t index = x % 2 == 0 ? pair >> 4 : pair & 0xF;
            const COLORREF colour = RGB(byte(palette + index * 4 + 2),
                                        byte(palette + index * 4 + 1), byte(palette + index * 4));
            const bool transparent = (byte(andBits + row * 4 + x / 8) >> (7 - x % 8) & 1) != 0;
            pixels.push_back(transparent ? (background ^ colour) : colour);
        }
    }
    return pixels;
}

TEST_F(WindowWin32Test, ShowsTheIconMadeFromTheGivenIcoBytes)
{
    ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
    const auto window = platform.createWindow(storedMainWindow(ico), events);
    const auto icon =
        reinterpret_cast<HICON>(SendMessageA(handleOf(*window), WM_GETICON, ICON_BIG, 0));
    ASSERT_NE(icon, nullptr);
    EXPECT_NE(SendMessageA(handleOf(*window), WM_GETICON, ICON_SMALL, 0), 0);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 32;
    info.bmiHeader.biHeight = -32; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF background = RGB(0x20, 0xC0, 0x60);
    HBRUSH brush = CreateSolidBrush(background);
    RECT all{0, 0, 32, 32};
    FillRect(dc, &all, brush);
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL));
    GdiFlush();

    const std::vector<COLORREF> expected = expectedIconPixels(ico, background);
    const auto* drawn = static_cast<const std::uint32_t*>(bits);
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::uint32_t p = drawn[i]; // 0x00RRGGBB
        const COLORREF got = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        if (got != expected[i] && ++wrong <= 5)
            ADD_FAILURE() << "pixel (" << i % 32 << ", " << i / 32 << "): 0x" << std::hex << got
                          << " instead of 0x" << expected[i];
    }
    EXPECT_EQ(wrong, 0);
    SelectObject(dc, old);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(WindowWin32Test, RefusesIconBytesThatAreNoIcoFile)
{
    const auto patched = [&](std::size_t at, std::byte value) {
        std::vector<std::byte> copy = ico;
        copy.at(at) = value;
        return copy;
    };
    struct Case {
        const char* what;
        std::vector<std::byte> bytes;
    };
    const std::vector<Case> cases{
        {"shorter than the header", {std::byte{0}, std::byte{0}, std::byte{1}}},
        {"a cursor file", patched(2, std::byte{2})},
        {"no images", patched(4, std::byte{0})},
        {"a directory beyond the end", std::vector<std::byte>(ico.begin(), ico.begin() + 12)},
        {"an image beyond the end", std::vector<std::byte>(ico.begin(), ico.end() - 1)},
        {"an image offset beyond the end", patched(21, std::byte{0x40})},
        {"an image the system cannot read", patched(22, std::byte{0x07})},
    };
    for (const Case& c : cases)
        EXPECT_THROW(platform.createWindow(storedMainWindow(c.bytes), events), std::runtime_error)
            << c.what;
}

TEST_F(WindowWin32Test, WithoutIconBytesTheWindowUsesTheDefaultIcon)
{
    const auto window = platform.createWindow(storedMainWindow({}), events);
    // WM_GETICON answers with an icon set on the window itself, not its class's, so zero means
    // none was set.
    EXPECT_EQ(SendMessageA(handleOf(*window), WM_GETICON, ICON_BIG, 0), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Checked before GoogleTest runs: otherwise the child would run all the tests and start
    // children of its own.
    if (argc >= 2 && std::string(argv[1]) == "--show-state-child")
        return runShowStateChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return ambrix::test::runAllTestsWithoutSkips();
}
