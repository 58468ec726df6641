#pragma once

#include "platform/win32/CallbackGuard.h"
#include "platform/win32/WindowClassWin32.h"
#include "platform/win32/WindowsApi.h"

#include <string>
#include <vector>

namespace platform::win32 {

class WindowWin32;

// The application's own window: never seen itself (it has no size), it owns the program's
// windows and carries the taskbar entry, titled with the application title. The program's
// windows are owned windows, so they have no taskbar entry of their own; the main window may be
// disabled, yet closing the taskbar entry still reaches it: a close of this window is reported
// as a close request of the main window (the first window created that is still there).
// Minimising this window (from the taskbar) hides the windows it owns; restoring it shows them.
//
// The first window shown honours the show state the process was started in (STARTUPINFO):
// minimised minimises the application (its taskbar entry), which hides the window; maximised
// maximises (and so activates) the window; hidden shows nothing. Otherwise only an enabled window
// is activated: this window takes the activation in place of a disabled one, so that focus does
// not enter it.
class AppWindowWin32 {
public:
    AppWindowWin32(const std::string& title, CallbackFailureSink& sink);
    ~AppWindowWin32();
    AppWindowWin32(const AppWindowWin32&) = delete;
    AppWindowWin32& operator=(const AppWindowWin32&) = delete;

    HWND handle() const { return hwnd_; }

    void attach(WindowWin32& window);
    void detach(WindowWin32& window);

    // Shows one of the windows it owns, and the taskbar entry with it.
    void show(HWND window);

private:
    friend struct WindowProcWin32<AppWindowWin32>;
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    CallbackFailureSink& sink_;
    std::vector<WindowWin32*> windows_; // in creation order
    std::vector<HWND> hiddenByMinimise_;
    bool shown_ = false;
    HWND hwnd_ = nullptr;
};

} // namespace platform::win32
