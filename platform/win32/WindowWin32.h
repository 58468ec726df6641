#pragma once

#include "platform/Window.h"
#include "platform/win32/CallbackGuard.h"
#include "platform/win32/IconWin32.h"
#include "platform/win32/WindowClassWin32.h"
#include "platform/win32/WindowsApi.h"

#include <memory>

namespace platform::win32 {

class AppWindowWin32;

// A top-level window (WS_OVERLAPPEDWINDOW: the default sizeable frame and caption buttons)
// owned by the application window, created hidden at its stored outer rectangle.
//
// Reports: focusEntered on every WM_SETFOCUS; closeRequested on WM_CLOSE, which is not passed
// on to the default procedure, so the window stays until its owner destroys this object.
class WindowWin32 final : public Window {
public:
    // Throws std::runtime_error when the window cannot be made or its icon is not a valid .ico.
    WindowWin32(const WindowSpec& params, WindowEvents& events, AppWindowWin32& app,
                CallbackFailureSink& sink);
    ~WindowWin32() override;
    WindowWin32(const WindowWin32&) = delete;
    WindowWin32& operator=(const WindowWin32&) = delete;

    // Shows it and the taskbar entry, as the application window decides (see AppWindowWin32).
    void show() override;

    HWND handle() const { return hwnd_; }
    WindowEvents& events() const { return events_; }

private:
    friend struct WindowProcWin32<WindowWin32>;
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    WindowEvents& events_;
    AppWindowWin32& app_;
    CallbackFailureSink& sink_;
    Rect outer_;
    HBRUSH background_ = nullptr;
    bool ownsBackground_ = false;
    std::unique_ptr<IconWin32> icon_;
    HWND hwnd_ = nullptr;
};

} // namespace platform::win32
