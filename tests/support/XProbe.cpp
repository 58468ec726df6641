/*
 * Wraps one Xlib connection, opened in the constructor and closed in the destructor. The queries
 * copy what Xlib allocates into ordinary values and free it, so callers own nothing of Xlib's. The
 * calls that change or message a window end with sync(), so the server has processed the request
 * when they return.
 */
#include "tests/support/XProbe.h"

#include <X11/Xatom.h>

#include <memory>
#include <stdexcept>

namespace ambrix::test {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const { XFree(data); }
};

} // namespace

XProbe::XProbe() : display_(XOpenDisplay(nullptr))
{
    // Throwing here means the destructor never runs, so it can close display_ without a null test.
    if (!display_)
        throw std::runtime_error("XProbe: cannot open the display");
}

XProbe::~XProbe()
{
    XCloseDisplay(display_);
}

::Window XProbe::root() const
{
    return DefaultRootWindow(display_);
}

Atom XProbe::atom(const char* name) const
{
    // False creates the atom if the server does not have it yet.
    return XInternAtom(display_, name, False);
}

void XProbe::sync() const
{
    // Waits until the server has handled all requests sent so far; False keeps the events already
    // queued.
    XSync(display_, False);
}

std::vector<::Window> XProbe::stacking() const
{
    ::Window rootReturn = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::vector<::Window> result;
    if (XQueryTree(display_, root(), &rootReturn, &parent, &children, &count) && children) {
        result.assign(children, children + count);
        XFree(children);
    }
    return result;
}

std::string XProbe::name(::Window window) const
{
    char* text = nullptr;
    // A window without a name gives an empty string.
    if (!XFetchName(display_, window, &text) || !text)
        return {};
    // Frees Xlib's buffer after the returned string has been built from it.
    const std::unique_ptr<char, XFreeDeleter> owned(text);
    return text;
}

::Window XProbe::findByName(const std::string& wanted) const
{
    // Goes from bottom to top, so the lowest of several windows with the same name is returned.
    for (::Window w : stacking())
        if (name(w) == wanted)
            return w;
    return 0;
}

XProbe::Geometry XProbe::geometry(::Window window) const
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window, &attributes);
    Geometry g;
    ::Window child = 0;
    // The x and y in the attributes are relative to the parent, so the window's own origin is
    // translated to the root instead.
    XTranslateCoordinates(display_, window, root(), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    // Viewable means that the window and all its ancestors are mapped; a mapped window in an
    // unmapped parent does not count.
    g.viewable = attributes.map_state == IsViewable;
    return g;
}

std::optional<XWMHints> XProbe::hints(::Window window) const
{
    XWMHints* hints = XGetWMHints(display_, window);
    if (!hints)
        return std::nullopt;
    const XWMHints copy = *hints;
    XFree(hints);
    return copy;
}

std::vector<unsigned long> XProbe::longs(::Window window, const char* property) const
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> result;
    // The length is counted in 32-bit units, so up to 4 MiB of the property is read, whatever its
    // type.
    if (XGetWindowProperty(display_, window, atom(property), 0, 1 << 20, False, AnyPropertyType,
                           &type, &format, &count, &remaining, &data) == Success &&
        data) {
        const std::unique_ptr<unsigned char, XFreeDeleter> owned(data);
        if (format == 32) {
            // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so reading
            // them as 32-bit integers would split every item in two.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            result.assign(items, items + count);
        }
    }
    return result;
}

::Window XProbe::transientFor(::Window window) const
{
    ::Window owner = 0;
    return XGetTransientForHint(display_, window, &owner) ? owner : 0;
}

std::uint32_t XProbe::pixel(int x, int y) const
{
    XImage* image = XGetImage(display_, root(), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        throw std::runtime_error("XProbe: XGetImage failed");
    const unsigned long value = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return static_cast<std::uint32_t>(value & 0xffffff); // the 24-bit TrueColor of our Xvfb
}

void XProbe::sendDeleteWindow(::Window window) const
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("WM_PROTOCOLS");
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom("WM_DELETE_WINDOW"));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display_, window, False, NoEventMask, &event);
    sync();
}

void XProbe::destroyWindow(::Window window) const
{
    XDestroyWindow(display_, window);
    sync();
}

void XProbe::focus(::Window window) const
{
    // The server refuses focus for a window that is not viewable, so it must be mapped first.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    sync();
}

::Window XProbe::createWindow(int x, int y, int width, int height) const
{
    // The window belongs to this connection, and closing the connection destroys it.
    const ::Window window =
        XCreateSimpleWindow(display_, root(), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(display_, window);
    sync();
    return window;
}

} // namespace ambrix::test
