#pragma once

#include <FL/Fl_Widget.H>

namespace platform::fltk {

// The error icon of a message box: a white cross on a red disc.
class ErrorIconFltk final : public Fl_Widget {
public:
    ErrorIconFltk(int x, int y, int size);

protected:
    void draw() override;
};

} // namespace platform::fltk
