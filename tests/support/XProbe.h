#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ambrix::test {

// The test's own connection to the X server, to look at the program's windows from outside as
// a window manager or a tool would, and to send them what a desktop sends.
class XProbe {
public:
    XProbe();
    ~XProbe();
    XProbe(const XProbe&) = delete;
    XProbe& operator=(const XProbe&) = delete;

    Display* display() const { return display_; }
    ::Window root() const;

    // The top-level window whose WM_NAME is `name`; 0 when there is none.
    ::Window findByName(const std::string& name) const;
    std::string name(::Window window) const;

    struct Geometry {
        int x = 0; // of the top-left corner, on the root window
        int y = 0;
        int width = 0;
        int height = 0;
        bool viewable = false;
    };
    Geometry geometry(::Window window) const;

    std::optional<XWMHints> hints(::Window window) const;
    // A property of 32-bit items (CARDINAL or ATOM), empty when it is not set.
    std::vector<unsigned long> longs(::Window window, const char* property) const;
    ::Window transientFor(::Window window) const;

    // The root's children, bottom to top.
    std::vector<::Window> stacking() const;
    // The colour on screen at (x, y), 0xRRGGBB.
    std::uint32_t pixel(int x, int y) const;

    void sendDeleteWindow(::Window window) const;
    // Destroys another client's window, as `xdotool windowclose` does.
    void destroyWindow(::Window window) const;
    void focus(::Window window) const; // PointerRoot: focus follows the mouse
    // A plain window of another client, mapped.
    ::Window createWindow(int x, int y, int width, int height) const;

    Atom atom(const char* name) const;
    void sync() const;

private:
    Display* display_;
};

} // namespace ambrix::test
