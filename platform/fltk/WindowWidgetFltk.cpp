/*
 * Holds back chosen events from Fl_Window by claiming them as handled.
 */
#include "platform/fltk/WindowWidgetFltk.h"

#include <FL/Fl.H>

namespace platform::fltk {

namespace {

bool isInput(int event)
{
    switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_KEYBOARD:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_RELEASE:
    case FL_PASTE:
        return true;
    default:
        return false;
    }
}

} // namespace

WindowWidgetFltk::WindowWidgetFltk(const Rect& outer, bool enabled)
    : Fl_Window(outer.left, outer.top, outer.width, outer.height), enabled_(enabled)
{
    // Fl_Window's constructor opens itself as the current group; without this, widgets created
    // afterwards would become its children.
    end();
}

int WindowWidgetFltk::handle(int event)
{
    // Returning 1 tells FLTK the event was used; focus, show and hide events still pass.
    if (!enabled_ && isInput(event))
        return 1;
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape)
        return 1;
    return Fl_Window::handle(event);
}

} // namespace platform::fltk
