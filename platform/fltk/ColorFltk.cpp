/*
 * Turns a stored colour into FLTK's: a system colour selects a fixed value, while None leaves the
 * switch and uses the stored rgb, red in the high byte, so 0xc81e1e becomes 200, 30, 30.
 */
#include "platform/fltk/ColorFltk.h"

namespace platform::fltk {

namespace {

Fl_Color rgb(std::uint32_t value)
{
    return fl_rgb_color(static_cast<uchar>(value >> 16 & 0xff),
                        static_cast<uchar>(value >> 8 & 0xff), static_cast<uchar>(value & 0xff));
}

} // namespace

Fl_Color toFlColor(const Color& color)
{
    switch (color.system) {
    case Color::System::ButtonFace:
        return rgb(0xf0f0f0);
    case Color::System::Window:
        return rgb(0xffffff);
    case Color::System::WindowText:
        return rgb(0x000000);
    case Color::System::None:
        break;
    }
    return rgb(color.rgb);
}

} // namespace platform::fltk
