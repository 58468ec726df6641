#pragma once

#include "platform/Window.h"

#include <FL/Fl_Window.H>

namespace platform::fltk {

// The FLTK window under a WindowFltk. A disabled one swallows every mouse and key event (no
// click raises it, no key reaches it); none closes on Escape, FLTK's default.
class WindowWidgetFltk final : public Fl_Window {
public:
    WindowWidgetFltk(const Rect& outer, bool enabled);

    int handle(int event) override;

private:
    bool enabled_;
};

} // namespace platform::fltk
