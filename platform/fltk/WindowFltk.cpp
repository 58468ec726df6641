#include "platform/fltk/WindowFltk.h"

#include "platform/fltk/ColorFltk.h"
#include "platform/fltk/DisplayFltk.h"
#include "platform/fltk/WindowManagerHints.h"
#include "platform/ico/IcoDecoder.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>

namespace platform::fltk {

namespace {

Atom internAtom(const char* name)
{
    return XInternAtom(fl_display, name, False);
}

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

std::optional<FrameExtents> frameExtents(::Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, window, internAtom("_NET_FRAME_EXTENTS"), 0, 4, False,
                           XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success)
        return std::nullopt;
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (type != XA_CARDINAL || format != 32 || count != 4 || !data)
        return std::nullopt;
    // Xlib hands 32-bit items back as longs.
    const auto* values = reinterpret_cast<const long*>(data);
    return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]),
                        static_cast<int>(values[2]), static_cast<int>(values[3])};
}

// A focus change that brings the keyboard focus into the window from somewhere else; not the
// pointer-root focus that merely follows the mouse, nor a move inside the window, nor the
// shuffles of a keyboard grab.
bool entersFromOutside(const XFocusChangeEvent& focus)
{
    if (focus.mode != NotifyNormal && focus.mode != NotifyWhileGrabbed)
        return false;
    switch (focus.detail) {
    case NotifyAncestor:
    case NotifyVirtual:
    case NotifyNonlinear:
    case NotifyNonlinearVirtual:
        return true;
    default:
        return false;
    }
}

void ignoreCallback(Fl_Widget*, void*) {}

} // namespace

WindowFltk::WindowFltk(const WindowSpec& params, WindowEvents& events, XEventRouter& router)
    : events_(events), router_(router), outer_(params.outer), enabled_(params.enabled)
{
    std::optional<ico::RgbaImage> icon;
    if (!params.icon.empty())
        icon = ico::decodeIco(params.icon, 32); // before anything is made: it may throw

    widget_ = std::make_unique<WindowWidgetFltk>(params.outer, params.enabled);
    widget_->copy_label(params.caption.c_str());
    widget_->color(toFlColor(params.background));
    // Closing is reported from WM_DELETE_WINDOW (onXEvent); FLTK's default callback would
    // hide the window.
    widget_->callback(ignoreCallback);
    if (icon) {
        const Fl_RGB_Image image(icon->pixels.data(), icon->width, icon->height, 4);
        widget_->icon(&image); // FLTK keeps a copy
    }
    router_.add(*this);
}

WindowFltk::~WindowFltk()
{
    router_.remove(*this);
    if (gone_) {
        // FLTK destroys the X window and its drawing state on it, which fails for a window
        // that is no longer there.
        const XErrorsIgnored ignored;
        widget_.reset();
        return;
    }
    widget_.reset();
    // Sent now, not whenever the connection is next used: the process may be a long time
    // dying (a thread held by a file system that stopped answering keeps it and its X
    // connection alive), and its window must not stay on screen meanwhile.
    XFlush(fl_display);
}

void WindowFltk::show()
{
    if (gone_)
        return;
    // FLTK maps the window asking for the focus and moved on-screen; the window manager must
    // only ever see it with its own input hint and at its place, so the other clients wait
    // while those are put right.
    const XServerGrab grab;
    widget_->show();
    setIdentity(xWindow());
    applyInputHint();
    place();
}

::Window WindowFltk::xWindow() const
{
    return fl_xid(widget_.get());
}

bool WindowFltk::onXEvent(const XEvent& event)
{
    switch (event.type) {
    case FocusIn:
        if (entersFromOutside(event.xfocus))
            events_.focusEntered(); // FLTK still sees the event, for its own focus
        return false;
    case ClientMessage:
        // Handled here rather than through FLTK's window callback, which FLTK skips while a
        // modal box is up.
        if (event.xclient.format == 32 &&
            event.xclient.message_type == internAtom("WM_PROTOCOLS") &&
            static_cast<Atom>(event.xclient.data.l[0]) == internAtom("WM_DELETE_WINDOW")) {
            events_.closeRequested(); // may destroy this
            return true;
        }
        return false;
    case DestroyNotify:
        // Another client destroyed the X window (xdotool windowclose). FLTK itself would hide
        // the window, which fails on the dead X window, and make a new one; for the program
        // it is a close request.
        if (event.xdestroywindow.window != xWindow())
            return false;
        gone_ = true;
        events_.closeRequested(); // may destroy this
        return true;
    case PropertyNotify:
        if (event.xproperty.atom == internAtom("_NET_FRAME_EXTENTS"))
            place();
        return false;
    default:
        return false;
    }
}

void WindowFltk::applyInputHint()
{
    const ::Window window = xWindow();
    XWMHints* hints = XGetWMHints(fl_display, window);
    if (!hints)
        hints = XAllocWMHints();
    if (!hints)
        throw std::bad_alloc();
    hints->flags |= InputHint;
    hints->input = enabled_ ? True : False;
    XSetWMHints(fl_display, window, hints);
    XFree(hints);
}

Rect WindowFltk::clientRect() const
{
    const std::optional<FrameExtents> frame = frameExtents(xWindow());
    if (!frame)
        return outer_;
    return Rect{outer_.left + frame->left, outer_.top + frame->top,
                std::max(1, outer_.width - frame->left - frame->right),
                std::max(1, outer_.height - frame->top - frame->bottom)};
}

void WindowFltk::place()
{
    const ::Window window = xWindow();
    if (!window)
        return;
    const Rect client = clientRect();
    if (client.width != widget_->w() || client.height != widget_->h())
        widget_->size_range(client.width, client.height, client.width, client.height);
    // After size_range(), which rewrites FLTK's own Motif hints for a fixed-size window.
    setFrameHints(window, FrameKind::Inert);
    // FLTK has put the new X window on-screen, yet believes it stands where it was asked to
    // be, so its own resize() would not move it: move the X window directly. The size hints
    // carry StaticGravity, so the position is the client area's, inside any frame.
    XMoveResizeWindow(fl_display, window, client.left, client.top,
                      static_cast<unsigned>(client.width), static_cast<unsigned>(client.height));
}

} // namespace platform::fltk
