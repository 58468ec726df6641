#pragma once

// Small helpers over Xlib on FLTK's connection to the display.
#include <FL/x.H>

namespace platform::fltk {

// The atom named `name` on FLTK's display, made if the server has none of that name yet.
inline Atom internAtom(const char* name)
{
    return XInternAtom(fl_display, name, False);
}

// Frees what Xlib allocated for the caller (a property's value, a list), for std::unique_ptr.
struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

} // namespace platform::fltk
