#include "platform/fltk/WindowManagerHints.h"

#include "platform/fltk/XlibFltk.h"

#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <array>
#include <climits>
#include <string>

#include <unistd.h>

namespace platform::fltk {

namespace {

// The layout of _MOTIF_WM_HINTS: five 32-bit items (flags, functions, decorations, input
// mode, status), and the bits of each that we use.
constexpr long kHintsFunctions = 1L << 0;
constexpr long kHintsDecorations = 1L << 1;
constexpr long kFunctionMove = 1L << 2;
constexpr long kFunctionClose = 1L << 5;
constexpr long kDecorationBorder = 1L << 1;
constexpr long kDecorationTitle = 1L << 3;

} // namespace

void setIdentity(::Window window)
{
    // Xlib's XClassHint takes non-const strings that it only reads.
    std::string instance = "AmbrixPrj";
    std::string className = "Ambrix";
    XClassHint classHint{instance.data(), className.data()};
    XSetClassHint(fl_display, window, &classHint);

    std::array<char, HOST_NAME_MAX + 1> host{};
    if (gethostname(host.data(), host.size() - 1) == 0) {
        XTextProperty machine{};
        char* name = host.data();
        if (XStringListToTextProperty(&name, 1, &machine)) {
            XSetWMClientMachine(fl_display, window, &machine);
            XFree(machine.value);
        }
    }
    const long pid = static_cast<long>(getpid());
    XChangeProperty(fl_display, window, internAtom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

void setFrameHints(::Window window, FrameKind kind)
{
    // Xlib takes 32-bit property items as longs.
    // No decoration at all for an inert frame: some managers (xfwm4) draw a border only
    // together with the title bar.
    const long decorations = kind == FrameKind::Inert ? 0 : kDecorationBorder | kDecorationTitle;
    const long functions =
        kind == FrameKind::Inert ? kFunctionClose : kFunctionClose | kFunctionMove;
    const std::array<long, 5> hints{kHintsFunctions | kHintsDecorations, functions, decorations, 0,
                                    0};
    const Atom motif = internAtom("_MOTIF_WM_HINTS");
    XChangeProperty(fl_display, window, motif, motif, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(hints.data()),
                    static_cast<int>(hints.size()));
}

void setNoUserTime(::Window window)
{
    const long zero = 0;
    XChangeProperty(fl_display, window, internAtom("_NET_WM_USER_TIME"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&zero), 1);
}

void setDialogOf(::Window window, ::Window owner)
{
    if (owner)
        XSetTransientForHint(fl_display, window, owner);
    const long dialog = static_cast<long>(internAtom("_NET_WM_WINDOW_TYPE_DIALOG"));
    XChangeProperty(fl_display, window, internAtom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&dialog), 1);
}

} // namespace platform::fltk
