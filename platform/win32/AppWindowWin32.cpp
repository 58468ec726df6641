#include "platform/win32/AppWindowWin32.h"

#include "platform/win32/Win32Error.h"
#include "platform/win32/WindowClassWin32.h"
#include "platform/win32/WindowWin32.h"

#include <algorithm>

namespace platform::win32 {

namespace {

int startupShowState()
{
    STARTUPINFOA info{};
    info.cb = sizeof info;
    GetStartupInfoA(&info);
    return (info.dwFlags & STARTF_USESHOWWINDOW) != 0 ? info.wShowWindow : SW_SHOWNORMAL;
}

bool isMinimised(int state)
{
    return state == SW_MINIMIZE || state == SW_SHOWMINIMIZED || state == SW_SHOWMINNOACTIVE ||
           state == SW_FORCEMINIMIZE;
}

HICON applicationIcon()
{
    // The executable's own icon, as Explorer shows it; the system's default without one.
    HICON icon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    return icon != nullptr ? icon : LoadIconA(nullptr, IDI_APPLICATION);
}

} // namespace

AppWindowWin32::AppWindowWin32(const std::string& title, CallbackFailureSink& sink) : sink_(sink)
{
    static const char* const className = registerWindowClass(
        "AmbrixApplication", &WindowProcWin32<AppWindowWin32>::procedure, applicationIcon());
    // No size, centred on the screen: only its taskbar entry is ever seen.
    const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
    const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
    hwnd_ = CreateWindowExA(0, className, title.c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS,
                            x, y, 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (hwnd_ == nullptr)
        throwLastError("cannot create the application window");
}

AppWindowWin32::~AppWindowWin32()
{
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

void AppWindowWin32::attach(WindowWin32& window)
{
    windows_.push_back(&window);
}

void AppWindowWin32::detach(WindowWin32& window)
{
    windows_.erase(std::remove(windows_.begin(), windows_.end(), &window), windows_.end());
}

void AppWindowWin32::show(HWND window)
{
    const bool enabled = IsWindowEnabled(window) != FALSE;
    if (shown_) {
        if (!IsWindowVisible(hwnd_))
            ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
        ShowWindow(window, enabled ? SW_SHOW : SW_SHOWNA);
        return;
    }
    shown_ = true;
    const int state = startupShowState();
    if (state == SW_HIDE)
        return;
    ShowWindow(hwnd_, enabled ? SW_SHOWNOACTIVATE : SW_SHOW);
    if (isMinimised(state)) {
        ShowWindow(window, SW_SHOWNOACTIVATE);
        ShowWindow(hwnd_, SW_SHOWMINNOACTIVE);
    } else if (state == SW_SHOWMAXIMIZED) {
        ShowWindow(window, SW_SHOWMAXIMIZED);
    } else {
        ShowWindow(window, enabled ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    }
}

LRESULT AppWindowWin32::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        // The taskbar's "Close window": the main window's owner decides; nothing is destroyed here.
        if (!windows_.empty())
            windows_.front()->events().closeRequested();
        return 0;
    }
    if (message == WM_SIZE && wParam == SIZE_MINIMIZED) {
        // Windows hides the owned windows of a minimised window by itself, Wine (with its windows
        // managed by X) does not: those still visible are hidden here, and only those are shown
        // again on restore.
        for (WindowWin32* window : windows_) {
            if (IsWindowVisible(window->handle())) {
                ShowWindow(window->handle(), SW_HIDE);
                hiddenByMinimise_.push_back(window->handle());
            }
        }
    } else if (message == WM_SIZE && (wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED)) {
        for (HWND window : hiddenByMinimise_) {
            if (IsWindow(window))
                ShowWindow(window, SW_SHOWNA);
        }
        hiddenByMinimise_.clear();
    }
    return DefWindowProcA(hwnd_, message, wParam, lParam);
}

} // namespace platform::win32
