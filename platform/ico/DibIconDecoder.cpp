/*
 * Turns one bitmap with its AND mask into top-down RGBA pixels. The header is checked first, then
 * a running offset walks the palette, the colour bitmap and the mask in their stored order, and
 * each part is sliced whole before a raw pointer reads from it. A first pass writes the colours
 * and notes whether a 32-bit image uses its alpha; a second pass may then replace alpha from the
 * mask.
 */
#include "platform/ico/DibIconDecoder.h"

#include "platform/ico/ByteReader.h"
#include "platform/ico/IcoError.h"

#include <array>
#include <cstdint>
#include <string>

namespace platform::ico {

namespace {

constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::int32_t kMaxSide = 256; // the largest side an icon directory can name

// Opaque by default, so palette colours and 24-bit pixels, which store no alpha, are visible until
// the mask pass changes them.
struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
};

// Bytes in one stored row of `width` pixels of `bits` each, padded to a 32-bit boundary.
std::size_t rowStride(std::size_t width, std::size_t bits)
{
    // Rounds up to whole 32-bit words: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes, 32
    // pixels give 4.
    return (width * bits + 31) / 32 * 4;
}

// Reads pixel `x` of a packed row, the leftmost pixel being in a byte's highest bits. `bits` must
// be 1, 4 or 8, so that no pixel crosses a byte. For 4 bits and x = 3: bit 12, byte 1, shift 0,
// hence the low half of the second byte. The mask is read this way too, with 1 bit.
std::size_t paletteIndex(const std::byte* row, std::size_t x, unsigned bits)
{
    const std::size_t bit = x * bits;
    const unsigned byte = std::to_integer<unsigned>(row[bit / 8]);
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    return (byte >> shift) & ((1u << bits) - 1);
}

} // namespace

RgbaImage decodeDibIcon(std::span<const std::byte> image)
{
    const ByteReader in(image);
    const std::uint32_t headerSize = in.u32(0, "the bitmap header");
    if (headerSize < kInfoHeaderSize)
        throw IcoError("bitmap header of " + std::to_string(headerSize) + " bytes (need 40)");
    const std::int32_t width = in.i32(4, "the bitmap header");
    const std::int32_t doubleHeight = in.i32(8, "the bitmap header");
    const std::uint16_t planes = in.u16(12, "the bitmap header");
    const std::uint16_t bits = in.u16(14, "the bitmap header");
    const std::uint32_t compression = in.u32(16, "the bitmap header");
    const std::uint32_t coloursUsed = in.u32(32, "the bitmap header");
    // Only the bounds check matters here. A header longer than 40 bytes is accepted, and its extra
    // bytes are skipped because the offset starts at headerSize.
    in.slice(0, headerSize, "the bitmap header");

    // The stored height counts the colour bitmap and the mask together.
    if (width <= 0 || width > kMaxSide || doubleHeight <= 0 || doubleHeight % 2 != 0 ||
        doubleHeight / 2 > kMaxSide)
        throw IcoError("bitmap of " + std::to_string(width) + " x " + std::to_string(doubleHeight) +
                       " pixels (width and twice the height, " + "each side 1 to 256)");
    if (planes != 1)
        throw IcoError("bitmap with " + std::to_string(planes) + " planes (need 1)");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        throw IcoError(std::to_string(bits) + "-bit bitmaps are not supported (1, 4, 8, 24, 32)");
    if (compression != kBiRgb)
        throw IcoError("compressed bitmaps are not supported (compression " +
                       std::to_string(compression) + ")");

    // Both sides are now 1 to 256, so the size products below stay small (256 * 256 * 4 = 262144
    // bytes at most).
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(doubleHeight / 2);
    std::size_t offset = headerSize;

    std::array<Colour, 256> palette{};
    if (bits <= 8) {
        const std::size_t maxColours = std::size_t{1} << bits;
        // A count of 0 means the full palette, 16 entries for 4 bits. A shorter palette leaves the
        // remaining entries opaque black, so a pixel index beyond it still reads inside the array.
        const std::size_t count = coloursUsed == 0 ? maxColours : coloursUsed;
        if (count > maxColours)
            throw IcoError("palette of " + std::to_string(coloursUsed) + " colours for a " +
                           std::to_string(bits) + "-bit bitmap");
        const auto entries = in.slice(offset, count * 4, "the palette");
        for (std::size_t i = 0; i < count; ++i) {
            palette[i].blue = std::to_integer<std::uint8_t>(entries[i * 4]);
            palette[i].green = std::to_integer<std::uint8_t>(entries[i * 4 + 1]);
            palette[i].red = std::to_integer<std::uint8_t>(entries[i * 4 + 2]);
        }
        // Advances by the entries actually stored, not by maxColours: the colour bitmap follows a
        // short palette directly.
        offset += count * 4;
    }

    const std::size_t colourStride = rowStride(w, bits);
    const auto colours = in.slice(offset, colourStride * h, "the colour bitmap");
    offset += colourStride * h;

    const std::size_t maskStride = rowStride(w, 1);
    const bool hasMask = in.has(offset, maskStride * h);
    // The slice is known not to fit, so this call serves only to raise the reader's error naming
    // the mask. A 32-bit image may go on without one.
    if (!hasMask && bits != 32)
        in.slice(offset, maskStride * h, "the transparency mask"); // throws
    const auto mask = hasMask ? in.slice(offset, maskStride * h, "the transparency mask")
                              : std::span<const std::byte>{};

    RgbaImage result;
    result.width = width;
    result.height = doubleHeight / 2;
    result.pixels.resize(w * h * 4);
    bool anyAlpha = false;
    for (std::size_t y = 0; y < h; ++y) {
        // With h = 32, output row 0 comes from stored row 31.
        const std::byte* row = colours.data() + (h - 1 - y) * colourStride; // stored bottom-up
        for (std::size_t x = 0; x < w; ++x) {
            Colour c;
            if (bits <= 8) {
                c = palette[paletteIndex(row, x, bits)];
            } else {
                const std::byte* p = row + x * (bits / 8);
                c.blue = std::to_integer<std::uint8_t>(p[0]);
                c.green = std::to_integer<std::uint8_t>(p[1]);
                c.red = std::to_integer<std::uint8_t>(p[2]);
                if (bits == 32) {
                    c.alpha = std::to_integer<std::uint8_t>(p[3]);
                    // One non-zero alpha byte anywhere makes the whole image keep its own alpha,
                    // so the choice can only be made after the last pixel.
                    anyAlpha = anyAlpha || c.alpha != 0;
                }
            }
            std::uint8_t* out = &result.pixels[(y * w + x) * 4];
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
            out[3] = c.alpha;
        }
    }

    // The mask decides transparency, except for a 32-bit image that has alpha of its own; one
    // with neither is opaque.
    if (bits == 32 && !anyAlpha && !hasMask) {
        // Every alpha byte is 0 here, which would make the picture invisible. Index 3 is the first
        // pixel's alpha.
        for (std::size_t i = 3; i < result.pixels.size(); i += 4)
            result.pixels[i] = 255;
    } else if (hasMask && !(bits == 32 && anyAlpha)) {
        // Overwrites alpha alone; the colours under transparent pixels stay. The mask rows are
        // bottom-up like the colour rows but have their own stride.
        for (std::size_t y = 0; y < h; ++y) {
            const std::byte* row = mask.data() + (h - 1 - y) * maskStride;
            for (std::size_t x = 0; x < w; ++x) {
                const bool transparent = paletteIndex(row, x, 1) != 0;
                result.pixels[(y * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return result;
}

} // namespace platform::ico
