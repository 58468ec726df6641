#pragma once

#include "platform/ico/RgbaImage.h"

#include <cstddef>
#include <span>

namespace platform::ico {

// The one reader of .ico files (the Windows icon format: a directory of images, each a bitmap
// with an AND mask, or a PNG) for both desktop backends. Every entry of the directory is
// checked: it must lie within the file and hold at least 8 bytes (a PNG signature; a bitmap
// needs more, which its decoder checks). Any fault of the file throws IcoError (a
// std::runtime_error) saying what is wrong; no input reads out of bounds.
//
// The choice, one rule for every caller: the image of exactly `width` x `height` pixels with
// the most colours; without one, the smallest image at least that large on both sides (a
// picture scaled down looks better than one scaled up); else the largest. Each backend asks
// for the sizes it shows: FLTK for 32 x 32, which X window managers scale; Win32 for the
// system's big and small icon sizes, each chosen apart. The program's own icon holds a single
// 32 x 32 image, so every size gets that one.

// The chosen image of a file, as the directory states it. `bytes` lies within the file.
struct IcoImage {
    int width = 0; // 1 to 256
    int height = 0; // 1 to 256
    int bits = 0; // as the directory states it (0 when it does not)
    std::span<const std::byte> bytes;
};

// The image of `file` to show at `width` x `height` pixels, undecoded (Win32 hands it to the
// system, which also reads PNG images).
IcoImage chooseIcoImage(std::span<const std::byte> file, int width, int height);

// The chosen image for `size` x `size` pixels, decoded (see DibIconDecoder.h); PNG-compressed
// images are refused.
RgbaImage decodeIco(std::span<const std::byte> file, int size = 32);

} // namespace platform::ico
