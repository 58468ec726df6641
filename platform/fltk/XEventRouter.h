#pragma once

#include <X11/Xlib.h>

#include <vector>

namespace platform::fltk {

// Something that wants the raw X events of one X window before FLTK turns them into its own.
class XEventListener {
public:
    virtual ::Window xWindow() const = 0;
    // Returns true when FLTK must not see the event. The listener may be destroyed inside.
    virtual bool onXEvent(const XEvent& event) = 0;
    // A property of the root window changed (once a listener has selected PropertyChangeMask
    // there). The listener must not destroy itself or another inside.
    virtual void onRootProperty(const XPropertyEvent&) {}

protected:
    ~XEventListener() = default;
};

// Hands each raw X event to the listener of its window (one FLTK system handler), and the
// root window's property changes to every listener. One router at a time.
class XEventRouter {
public:
    XEventRouter();
    ~XEventRouter();
    XEventRouter(const XEventRouter&) = delete;
    XEventRouter& operator=(const XEventRouter&) = delete;

    void add(XEventListener& listener);
    void remove(XEventListener& listener);

private:
    static int dispatch(void* event, void* self);

    std::vector<XEventListener*> listeners_;
};

} // namespace platform::fltk
