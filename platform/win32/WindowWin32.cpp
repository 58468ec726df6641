/*
 * Creates a top-level window with its background brush and icon, then answers the few messages
 * that need more than the default procedure. The constructor readies everything the handler reads
 * before it creates the window, because messages arrive during creation, and registers with the
 * application window last. Destruction takes the reverse path: detach, cut the link from window to
 * object, destroy the window, free the brush.
 */
#include "platform/win32/WindowWin32.h"

#include "platform/win32/AppWindowWin32.h"
#include "platform/win32/Win32Error.h"
#include "platform/win32/WindowClassWin32.h"

#include <algorithm>

namespace platform::win32 {

namespace {

// Brushes from GetSysColorBrush belong to the system and must not be deleted. Null means no system
// colour was chosen, so the caller makes a brush of its own.
HBRUSH systemBrush(Color::System colour)
{
    switch (colour) {
    case Color::System::ButtonFace:
        return GetSysColorBrush(COLOR_BTNFACE);
    case Color::System::WindowText:
        return GetSysColorBrush(COLOR_WINDOWTEXT);
    case Color::System::Window:
        return GetSysColorBrush(COLOR_WINDOW);
    case Color::System::None:
        break;
    }
    return nullptr;
}

// COLORREF keeps red in the lowest byte, so the outer bytes swap: 0xFF8000 gives RGB(255, 128, 0),
// which is 0x000080FF.
COLORREF colorRef(std::uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

} // namespace

WindowWin32::WindowWin32(const WindowSpec& params, WindowEvents& events, AppWindowWin32& app,
                         CallbackFailureSink& sink)
    : events_(events), app_(app), sink_(sink), outer_(params.outer)
{
    static const char* const className =
        registerWindowClass("AmbrixWindow", &WindowProcWin32<WindowWin32>::procedure);
    // Loaded before the brush is made: if the icon throws, there is no raw GDI handle to free yet.
    if (!params.icon.empty())
        icon_ = std::make_unique<IconWin32>(params.icon);
    background_ = systemBrush(params.background.system);
    if (background_ == nullptr) {
        background_ = CreateSolidBrush(colorRef(params.background.rgb));
        ownsBackground_ = true;
    }
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (params.enabled ? 0 : WS_DISABLED);
    hwnd_ = CreateWindowExA(0, className, params.caption.c_str(), style, outer_.left, outer_.top,
                            outer_.width, outer_.height, app.handle(), nullptr,
                            GetModuleHandleA(nullptr), this);
    if (hwnd_ == nullptr) {
        // The destructor does not run for a constructor that throws, so an owned brush is freed
        // here.
        if (ownsBackground_)
            DeleteObject(background_);
        throwLastError("cannot create the window");
    }
    // The system's minimum frame size, which CreateWindowEx applied before this window could
    // answer WM_GETMINMAXINFO, must not enlarge a window stored smaller (as ours is).
    SetWindowPos(hwnd_, nullptr, outer_.left, outer_.top, outer_.width, outer_.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (icon_) {
        SendMessageA(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_->bigIcon()));
        SendMessageA(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_->smallIcon()));
    }
    app_.attach(*this);
}

WindowWin32::~WindowWin32()
{
    app_.detach(*this);
    // With the user data cleared, messages sent during DestroyWindow find no object and get the
    // default procedure.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    if (ownsBackground_)
        DeleteObject(background_);
}

void WindowWin32::show()
{
    app_.show(hwnd_);
}

LRESULT WindowWin32::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETMINMAXINFO: {
        // The frame's own minimum would enlarge a window stored smaller than it (as ours is);
        // the stored rectangle wins.
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        // The limit is only ever lowered: with a system minimum of 136, a stored width of 100
        // gives 100 and one of 300 leaves 136.
        info->ptMinTrackSize.x = std::min<LONG>(info->ptMinTrackSize.x, outer_.width);
        info->ptMinTrackSize.y = std::min<LONG>(info->ptMinTrackSize.y, outer_.height);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(hwnd_, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
        // Nonzero tells the system that the background is already erased.
        return 1;
    }
    case WM_SETFOCUS:
        events_.focusEntered();
        return 0;
    case WM_CLOSE:
        events_.closeRequested();
        return 0;
    default:
        return DefWindowProcA(hwnd_, message, wParam, lParam);
    }
}

} // namespace platform::win32
