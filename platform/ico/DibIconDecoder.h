#pragma once

#include "platform/ico/RgbaImage.h"

#include <cstddef>
#include <span>

namespace platform::ico {

// Decodes one image of an .ico file stored as a device-independent bitmap: a
// BITMAPINFOHEADER, the palette (1, 4 and 8 bits a pixel), the colour bitmap (1, 4, 8, 24 or
// 32 bits a pixel, uncompressed) and the 1-bit AND mask, both stored bottom row first with
// rows padded to 4 bytes. Mask bits of 1 are transparent. A 32-bit image carries its own alpha
// (its mask is used only when every alpha byte is 0, and may be left out). Throws IcoError.
RgbaImage decodeDibIcon(std::span<const std::byte> image);

} // namespace platform::ico
