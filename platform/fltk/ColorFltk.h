#pragma once

#include "platform/Window.h"

#include <FL/Enumerations.H>

namespace platform::fltk {

// The FLTK colour for a stored colour. The desktop's own colours are fixed here, as the
// classic light theme has them: button face RGB 240, 240, 240; window white; window text
// black.
Fl_Color toFlColor(const Color& color);

} // namespace platform::fltk
