#pragma once

#include "RgbaImage.h"

#include <cstddef>
#include <span>

namespace platform::ico {

// Decodes the picture of an .ico file (the Windows icon format: a directory of images, each a
// bitmap with an AND mask). Picks the image of `size` x `size` pixels with the most colours;
// without one, the smallest larger image, else the largest. Every entry of the directory is
// checked, the chosen one is decoded; PNG-compressed images are refused. Any fault of the
// file throws IcoError (a std::runtime_error) saying what is wrong; no input reads out of
// bounds.
RgbaImage decodeIco(std::span<const std::byte> file, int size = 32);

} // namespace platform::ico
