#pragma once

#include <X11/Xlib.h>

namespace platform::fltk {

// The window manager's active window and the pointer, as a window that must not keep a focus
// it did not ask for reads them.

// _NET_ACTIVE_WINDOW of the root window; 0 when it names none.
::Window activeWindow();

// Asks the window manager to activate `window` (a _NET_ACTIVE_WINDOW request on the user's
// behalf, as a taskbar sends it); `requestor` is the program's window that asks.
void requestActivation(::Window window, ::Window requestor);

// Whether a button is held with the pointer on `window` now, or a button event for it waits
// in the queue (after a round trip to the server, so that what the window manager has handed
// on is there).
bool buttonOnWindow(::Window window);

} // namespace platform::fltk
