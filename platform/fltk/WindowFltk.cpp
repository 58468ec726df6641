#include "platform/fltk/WindowFltk.h"

#include "platform/fltk/ActiveWindowFltk.h"
#include "platform/fltk/ColorFltk.h"
#include "platform/fltk/DisplayFltk.h"
#include "platform/fltk/WindowManagerHints.h"
#include "platform/fltk/XlibFltk.h"
#include "platform/ico/IcoDecoder.h"

#include <FL/Fl.H>
#include <FL/Fl_Image.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>

namespace platform::fltk {

namespace {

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

// How often the window asks again to stand at its place after the window manager put it
// elsewhere; a manager that keeps every window on the screen (mutter) refuses each time.
constexpr int kPlacementRequests = 2;

// A focus change this soon after a button event on the window came with the click (managers
// focus on the press, before or after handing it on).
constexpr auto kClickFocusWindow = std::chrono::milliseconds(500);

// FLTK moves a new top-level window onto the screen before it makes the X window, unless a
// window of the program holds its grab; the window manager must see the stored place at the
// map, as several (icewm, kwin) keep a window where it was mapped and refuse a later move.
void showAtStoredPlace(Fl_Window& window)
{
    Fl_Window* const previous = Fl::grab_;
    Fl::grab_ = &window; // FLTK's own field, read only while it makes the window
    window.show();
    Fl::grab_ = previous;
}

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
    showAtStoredPlace(*widget_);
    setIdentity(xWindow());
    applyInputHint();
    if (!enabled_) {
        setNoUserTime(xWindow());
        watchActiveWindow();
    }
    place();
}

void WindowFltk::watchActiveWindow()
{
    const ::Window root = RootWindow(fl_display, fl_screen);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(fl_display, root, &attributes))
        return;
    XSelectInput(fl_display, root, attributes.your_event_mask | PropertyChangeMask);
    noteActiveWindow(activeWindow());
}

void WindowFltk::noteActiveWindow(::Window active)
{
    if (active && active != xWindow())
        lastOtherActive_ = active;
}

void WindowFltk::onRootProperty(const XPropertyEvent& property)
{
    if (enabled_ || property.atom != internAtom("_NET_ACTIVE_WINDOW"))
        return;
    const ::Window active = activeWindow();
    // A manager may make a clicked window its active one without moving the keyboard focus
    // (i3, when it believes the focus is there already).
    if (active == xWindow() && lastOtherActive_ && focusFromClick())
        requestActivation(lastOtherActive_, xWindow());
    noteActiveWindow(active);
}

::Window WindowFltk::xWindow() const
{
    return fl_xid(widget_.get());
}

bool WindowFltk::onXEvent(const XEvent& event)
{
    switch (event.type) {
    case FocusIn:
        // A disabled window that a click brought the focus to (i3 focuses whatever is
        // clicked) is not activated by it, as on Windows.
        // It gives the window manager's focus back to the window that had it.
        if (!entersFromOutside(event.xfocus))
            return false;
        if (enabled_ || !focusFromClick()) {
            events_.focusEntered(); // FLTK still sees the event, for its own focus
        } else if (lastOtherActive_) {
            requestActivation(lastOtherActive_, xWindow());
        }
        return false;
    case ButtonPress:
    case ButtonRelease:
        lastButton_ = std::chrono::steady_clock::now();
        return false;
    case MapNotify:
        place(); // where the manager has put it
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

bool WindowFltk::focusFromClick() const
{
    if (lastButton_ && std::chrono::steady_clock::now() - *lastButton_ < kClickFocusWindow)
        return true;
    return buttonOnWindow(xWindow());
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
    // Asked only where the window is not: a move request to where it stands already makes
    // some managers (icewm) pull it onto the screen.
    if (standsAt(client) || requests_ >= kPlacementRequests)
        return;
    ++requests_;
    // FLTK believes the window stands where it was asked to be, so its own resize() would
    // not move it: move the X window directly. The size hints carry StaticGravity, so the
    // position is the client area's, inside any frame.
    XMoveResizeWindow(fl_display, window, client.left, client.top,
                      static_cast<unsigned>(client.width), static_cast<unsigned>(client.height));
}

bool WindowFltk::standsAt(const Rect& client) const
{
    const ::Window window = xWindow();
    ::Window root = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(fl_display, window, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    ::Window child = 0;
    if (!XTranslateCoordinates(fl_display, window, root, 0, 0, &x, &y, &child))
        return false;
    return Rect{x, y, static_cast<int>(width), static_cast<int>(height)} == client;
}

} // namespace platform::fltk
