#pragma once

namespace platform::fltk {

// The X connection that FLTK draws on. Opened by the first call, from $DISPLAY, and kept until
// the process ends: FLTK caches what it made on a display (its GC, fonts, input method) and
// cannot move to another one. Throws std::runtime_error naming the display when there is none
// or it cannot be opened.
//
// X protocol errors are written to standard error and the program goes on. The loss of the
// connection ends the process with status 1 after a message naming the display (Xlib allows
// no return from that handler).
void openDisplayFltk();

} // namespace platform::fltk
