#pragma once

#include "platform/Window.h"
#include "platform/fltk/WindowWidgetFltk.h"
#include "platform/fltk/XEventRouter.h"

#include <memory>

namespace platform::fltk {

// A top-level window on the FLTK desktop.
//
// Placement: the stored rectangle is the outer one. Where a window manager reports its frame
// (_NET_FRAME_EXTENTS), the client area is placed inside the frame so that the frame has the
// stored rectangle; without a window manager the X window itself has it. Off-screen
// coordinates are kept (FLTK moves a new window on-screen; show() moves it back).
//
// A disabled window takes no mouse or key input and asks the window manager not to give it
// the focus (WM_HINTS input False). focusEntered is reported on each FocusIn that brings the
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
    Rect clientRect() const;

    WindowEvents& events_;
    XEventRouter& router_;
    Rect outer_;
    bool enabled_;
    bool gone_ = false; // the X window was destroyed by another client
    std::unique_ptr<WindowWidgetFltk> widget_;
};

} // namespace platform::fltk
