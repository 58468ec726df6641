#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace ambrix::test {

// One image of an .ico file made by a test, as a bitmap with an AND mask.
struct IcoImagePlan {
    int width = 32;
    int height = 32;
    int bits = 4;
    std::vector<std::uint32_t> palette; // 0xRRGGBB, for 1, 4 and 8 bits
    std::function<std::uint32_t(int, int)> pixel; // palette index, or 0xAARRGGBB (24/32 bits)
    std::function<bool(int, int)> transparent; // the AND mask; null: all opaque
    bool withMask = true;
};

// The bytes of an .ico file holding `images` in that order.
std::vector<std::byte> buildIco(const std::vector<IcoImagePlan>& images);

void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint16_t value);
void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value);

// Offsets in a file with one image.
inline constexpr std::size_t kEntry = 6; // its directory entry
inline constexpr std::size_t kInfoHeader = 22; // its BITMAPINFOHEADER

} // namespace ambrix::test
