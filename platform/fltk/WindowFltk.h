#pragma once

#include "platform/Window.h"
#include "platform/fltk/WindowWidgetFltk.h"
#include "platform/fltk/XEventRouter.h"

#include <chrono>
#include <memory>
#include <optional>

namespace platform::fltk {

// A top-level window on the FLTK desktop.
//
// Placement: the stored rectangle is the outer one. Where a window manager reports its frame
// (_NET_FRAME_EXTENTS), the client area is placed inside the frame so that the frame has the
// stored rectangle; without a window manager the X window itself has it. Off-screen
// coordinates are kept: the window is mapped at its place, and where the manager has put it
// elsewhere it asks again, twice at most (some managers keep every window on the screen).
//
// A disabled window takes no mouse or key input and asks the window manager not to give it
// the focus (WM_HINTS input False, and _NET_WM_USER_TIME 0 at the map). A focus entry that a
// click on it brought (a button held on it, or pressed on it just before) is not reported, and
// the window manager is asked to give its focus back to the window that had it. focusEntered is reported on each FocusIn that brings the
// focus in from outside (not the pointer-root focus that only follows the mouse), and
// closeRequested on WM_DELETE_WINDOW, even while a message box is up; the window stays.
// Another client destroying the X window is a close request too; such a window shows no more
// and goes without a fault when it is destroyed.
// X has no start-up show state, so show() just maps the window.
class WindowFltk final : public Window, private XEventListener {
public:
    // Throws std::runtime_error for an icon that cannot be decoded.
    WindowFltk(const WindowSpec& params, WindowEvents& events, XEventRouter& router);
    ~WindowFltk() override;
    WindowFltk(const WindowFltk&) = delete;
    WindowFltk& operator=(const WindowFltk&) = delete;

    void show() override;

private:
    ::Window xWindow() const override;
    bool onXEvent(const XEvent& event) override;
    void applyInputHint();
    void place();
    bool standsAt(const Rect& client) const;
    Rect clientRect() const;
    bool focusFromClick() const;
    void watchActiveWindow();
    void noteActiveWindow(::Window active);
    void onRootProperty(const XPropertyEvent& property) override;

    WindowEvents& events_;
    XEventRouter& router_;
    Rect outer_;
    bool enabled_;
    bool gone_ = false; // the X window was destroyed by another client
    int requests_ = 0; // moves asked of the window manager since the window was made
    std::optional<std::chrono::steady_clock::time_point> lastButton_;
    ::Window lastOtherActive_ = 0; // the manager's active window before this one, if another
    std::unique_ptr<WindowWidgetFltk> widget_;
};

} // namespace platform::fltk
