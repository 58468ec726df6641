#pragma once

#include <X11/Xlib.h>

namespace platform::fltk {

// The X connection that FLTK draws on. Opened by the first call, from $DISPLAY, and kept until
// the process ends: FLTK caches what it made on a display (its GC, fonts, input method) and
// cannot move to another one. Throws std::runtime_error naming the display when there is none
// or it cannot be opened. A display that takes the connection and does not answer within a few
// seconds ends the process with status 1 after a line naming it (Xlib's wait cannot be left).
//
// X protocol errors are written to standard error and the program goes on. The loss of the
// connection ends the process with status 1 after a message naming the display (Xlib allows
// no return from that handler). Both lines start with the program's name.
void openDisplayFltk();

// While one lives, X protocol errors are dropped instead of reported: for taking down an X
// window that another client has destroyed, whose requests can only fail. The requests made
// before it and those made during it are synced, so that no other error falls inside.
class XErrorsIgnored {
public:
    XErrorsIgnored();
    ~XErrorsIgnored();
    XErrorsIgnored(const XErrorsIgnored&) = delete;
    XErrorsIgnored& operator=(const XErrorsIgnored&) = delete;

private:
    int (*previous_)(Display*, XErrorEvent*);
};

// While one lives, the other clients of the X server wait: for mapping a window whose hints the
// window manager must see at the map. Ungrabbed and flushed when it goes.
class XServerGrab {
public:
    XServerGrab();
    ~XServerGrab();
    XServerGrab(const XServerGrab&) = delete;
    XServerGrab& operator=(const XServerGrab&) = delete;
};

} // namespace platform::fltk
