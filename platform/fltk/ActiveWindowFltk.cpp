/*
 * Asks the X server, over FLTK's connection, which window is active and whether a button concerns
 * a given window, and sends activation requests. The two queries remove nothing from the event
 * queue, so FLTK still dispatches what waits there. Reading the active window and requesting a
 * change use the same atom, once as a root property and once as a message type.
 */
#include "platform/fltk/ActiveWindowFltk.h"

#include "platform/fltk/XlibFltk.h"

#include <FL/x.H>
#include <X11/Xatom.h>

#include <memory>

namespace platform::fltk {

namespace {

bool isButton(const XEvent& event)
{
    return event.type == ButtonPress || event.type == ButtonRelease;
}

} // namespace

bool buttonOnWindow(::Window window)
{
    ::Window root = 0;
    ::Window child = 0;
    int rootX = 0;
    int rootY = 0;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    constexpr unsigned kButtons =
        Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    if (XQueryPointer(fl_display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) &&
        (mask & kButtons) != 0) {
        // The pointer's coordinates are relative to the window but may lie outside it, so its size
        // decides: at width 100, x from 0 to 99 counts.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(fl_display, window, &attributes) && x >= 0 && y >= 0 &&
            x < attributes.width && y < attributes.height)
            return true;
    }
    XSync(fl_display, False);
    bool queued = false;
    struct Match {
        ::Window window;
        bool* found;
    } match{window, &queued};
    XEvent unused{};
    // The predicate only looks: it takes nothing out of the queue.
    XCheckIfEvent(
        fl_display, &unused,
        [](Display*, XEvent* event, XPointer arg) -> Bool {
            auto* m = reinterpret_cast<Match*>(arg);
            if (isButton(*event) && event->xbutton.window == m->window)
                *m->found = true;
            // False for every event makes Xlib scan the whole queue; the answer travels through
            // found.
            return False;
        },
        reinterpret_cast<XPointer>(&match));
    return queued;
}

::Window activeWindow()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen),
                           internAtom("_NET_ACTIVE_WINDOW"), 0, 1, False, XA_WINDOW, &type, &format,
                           &count, &remaining, &data) != Success)
        return 0;
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
    if (type != XA_WINDOW || format != 32 || count != 1 || !data)
        return 0;
    // Xlib returns format 32 items as longs, even where a long has 64 bits.
    return static_cast<::Window>(*reinterpret_cast<const unsigned long*>(data));
}

void requestActivation(::Window window, ::Window requestor)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = internAtom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // on the user's behalf
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = static_cast<long>(requestor);
    // With these masks on the root window, the event reaches the window manager, which selects for
    // them there.
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

} // namespace platform::fltk
