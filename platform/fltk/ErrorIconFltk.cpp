/*
 * Draws a disc, then two diagonal strokes over it, scaled to the widget.
 */
#include "platform/fltk/ErrorIconFltk.h"

#include <FL/fl_draw.H>

namespace platform::fltk {

ErrorIconFltk::ErrorIconFltk(int x, int y, int size) : Fl_Widget(x, y, size, size) {}

void ErrorIconFltk::draw()
{
    fl_color(fl_rgb_color(200, 30, 30));
    fl_pie(x(), y(), w(), h(), 0, 360);
    // At width 32 the inset is 9, so strokes run from 9 to 23.
    const int inset = w() * 3 / 10;
    fl_color(FL_WHITE);
    fl_line_style(FL_SOLID | FL_CAP_ROUND, w() / 8);
    fl_line(x() + inset, y() + inset, x() + w() - inset, y() + h() - inset);
    fl_line(x() + w() - inset, y() + inset, x() + inset, y() + h() - inset);
    // The line style outlasts this call, so later drawing needs the default back.
    fl_line_style(0);
}

} // namespace platform::fltk
