#include "platform/fltk/XEventRouter.h"

#include <FL/Fl.H>

#include <algorithm>

namespace platform::fltk {

XEventRouter::XEventRouter()
{
    Fl::add_system_handler(dispatch, this);
}

XEventRouter::~XEventRouter()
{
    Fl::remove_system_handler(dispatch);
}

void XEventRouter::add(XEventListener& listener)
{
    listeners_.push_back(&listener);
}

void XEventRouter::remove(XEventListener& listener)
{
    // Compares addresses; an unregistered listener leaves the list as it was.
    std::erase(listeners_, &listener);
}

int XEventRouter::dispatch(void* event, void* self)
{
    const auto& xevent = *static_cast<const XEvent*>(event);
    const auto& listeners = static_cast<XEventRouter*>(self)->listeners_;
    if (xevent.type == PropertyNotify &&
        xevent.xany.window == RootWindow(xevent.xany.display, DefaultScreen(xevent.xany.display))) {
        for (XEventListener* listener : listeners)
            listener->onRootProperty(xevent.xproperty);
        return 0; // FLTK reads some of the root's properties itself
    }
    const auto it = std::find_if(listeners.begin(), listeners.end(), [&](const XEventListener* l) {
        return l->xWindow() == xevent.xany.window;
    });
    // One call at most: the listener may destroy itself, and with it change the list.
    return it != listeners.end() && (*it)->onXEvent(xevent) ? 1 : 0;
}

} // namespace platform::fltk
