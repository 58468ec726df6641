#pragma once

#include <X11/Xlib.h>

namespace platform::fltk {

// What the program's top-level windows tell the window manager about themselves, beyond what
// FLTK sets. Each writes properties on a window that FLTK has made (fl_xid); the manager reads
// them when it maps the window, and most managers again when they change.

// WM_CLASS "AmbrixPrj" (instance) / "Ambrix" (class), which docks and taskbars match to the
// desktop entry's StartupWMClass, and _NET_WM_PID with the WM_CLIENT_MACHINE that gives it
// meaning. (FLTK's own WM_CLASS is its window class twice, "FLTK" by default.)
void setIdentity(::Window window);

// What the manager's frame may offer on a fixed-size window, as Motif window-manager hints
// (_MOTIF_WM_HINTS), which most X managers honour: never minimise, maximise or resize.
// Closing stays allowed, so that a taskbar or window list can still close the window.
enum class FrameKind {
    // No frame and no move: nothing to click. A title bar's buttons and double click would
    // do what the hints forbid under some managers, or shade the window, which the hints
    // cannot name.
    Inert,
    // A title bar to read and move it by, with a close button.
    Titled,
};
void setFrameHints(::Window window, FrameKind kind);

// _NET_WM_USER_TIME 0: the window was not mapped by anything the user did, so the manager
// must not give it the focus (mutter, kwin and others read it at the map).
void setNoUserTime(::Window window);

// Marks `window` as a dialog (_NET_WM_WINDOW_TYPE_DIALOG) that belongs to `owner`
// (WM_TRANSIENT_FOR): managers keep it above its owner and out of the taskbar.
void setDialogOf(::Window window, ::Window owner);

} // namespace platform::fltk
