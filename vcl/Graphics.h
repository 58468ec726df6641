#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <set>
#include <string>

namespace vcl {

using TColor = platform::Color;

inline constexpr TColor clBtnFace{TColor::System::ButtonFace, 0};
inline constexpr TColor clWindowText{TColor::System::WindowText, 0};
inline constexpr TColor clWindow{TColor::System::Window, 0};
inline constexpr TColor clBlack{TColor::System::None, 0x000000};
inline constexpr TColor clWhite{TColor::System::None, 0xFFFFFF};

// A colour written as a number in a stored definition is 0x00BBGGRR.
TColor ColorFromStoredInteger(int value);

using TFontCharset = std::uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

struct TFont {
    TFontCharset Charset = DEFAULT_CHARSET;
    TColor Color = clWindowText;
    int Height = -11;
    std::string Name = "MS Sans Serif";
    std::set<std::string> Style; // of fsBold, fsItalic, fsUnderline, fsStrikeOut
};

} // namespace vcl
