#pragma once

#include <cstdint>
#include <vector>

namespace platform::ico {

// A picture of width x height pixels, rows top to bottom, 4 bytes a pixel: red, green, blue,
// alpha (straight, not premultiplied; 0 is transparent).
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace platform::ico
