/*
 * Turns image plans into the bytes of an .ico file, so that a decoder can be tested against
 * pictures known pixel by pixel. buildIco first has dib render each plan to a bitmap, because the
 * directory needs the finished sizes to work out the offsets, then appends the bitmaps in
 * directory order. dib asks the plan for each pixel and packs it into padded, bottom-up rows, with
 * the mask rows after the colour rows. put16 and put32 write little-endian into bytes that must
 * already exist; they never grow the vector.
 */
#include "tests/ico/IcoBuilder.h"

namespace ambrix::test {

namespace {

// Bytes in a row, rounded up to a multiple of four: 5 pixels of 4 bits are 20 bits and take 4
// bytes, 33 pixels of 1 bit take 8.
std::size_t stride(int width, int bits)
{
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

// The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12, which is byte 1
// with shift 0, its low half. The value is ORed in, so the target bits must still be zero and the
// value must fit in `bits`.
void setBits(std::vector<std::byte>& bytes, std::size_t rowStart, int x, int bits,
             std::uint32_t value)
{
    const std::size_t bit = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits);
    const unsigned shift = 8 - static_cast<unsigned>(bits) - static_cast<unsigned>(bit % 8);
    bytes[rowStart + bit / 8] |= std::byte(static_cast<unsigned char>(value << shift));
}

std::vector<std::byte> dib(const IcoImagePlan& plan)
{
    const std::size_t colours = plan.bits <= 8 ? plan.palette.size() : 0;
    const std::size_t colourStride = stride(plan.width, plan.bits);
    const std::size_t maskStride = stride(plan.width, 1);
    const auto h = static_cast<std::size_t>(plan.height);
    std::vector<std::byte> out(40 + colours * 4 + colourStride * h +
                               (plan.withMask ? maskStride * h : 0));
    put32(out, 0, 40);
    put32(out, 4, static_cast<std::uint32_t>(plan.width));
    // An icon's bitmap header counts colour and mask rows together, so a height of 32 is stored as
    // 64. This holds even for a plan without a mask.
    put32(out, 8, static_cast<std::uint32_t>(plan.height * 2));
    put16(out, 12, 1);
    put16(out, 14, static_cast<std::uint16_t>(plan.bits));
    // Header fields not written here, compression among them, stay zero from the vector's
    // initialisation.
    put32(out, 32, static_cast<std::uint32_t>(colours));
    std::size_t at = 40;
    for (std::uint32_t rgb : plan.palette) {
        // A palette entry is stored as blue, green, red and a zero byte.
        out[at++] = std::byte(static_cast<unsigned char>(rgb));
        out[at++] = std::byte(static_cast<unsigned char>(rgb >> 8));
        out[at++] = std::byte(static_cast<unsigned char>(rgb >> 16));
        out[at++] = std::byte{0};
    }
    const std::size_t maskStart = at + colourStride * h;
    for (int y = 0; y < plan.height; ++y) {
        const std::size_t row =
            at + (h - 1 - static_cast<std::size_t>(y)) * colourStride; // bottom-up
        for (int x = 0; x < plan.width; ++x) {
            const std::uint32_t value = plan.pixel(x, y);
            if (plan.bits <= 8) {
                setBits(out, row, x, plan.bits, value);
            } else {
                const std::size_t p =
                    row + static_cast<std::size_t>(x) * static_cast<std::size_t>(plan.bits / 8);
                out[p] = std::byte(static_cast<unsigned char>(value));
                out[p + 1] = std::byte(static_cast<unsigned char>(value >> 8));
                out[p + 2] = std::byte(static_cast<unsigned char>(value >> 16));
                if (plan.bits == 32)
                    out[p + 3] = std::byte(static_cast<unsigned char>(value >> 24));
            }
            // A set mask bit means transparent; opaque pixels need no write.
            if (plan.withMask && plan.transparent && plan.transparent(x, y))
                setBits(out, maskStart + (h - 1 - static_cast<std::size_t>(y)) * maskStride, x, 1,
                        1);
        }
    }
    return out;
}

} // namespace

void put16(std::vector<std::byte>& bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = std::byte(static_cast<unsigned char>(value));
    bytes[at + 1] = std::byte(static_cast<unsigned char>(value >> 8));
}

void put32(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, static_cast<std::uint16_t>(value));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::vector<std::byte> buildIco(const std::vector<IcoImagePlan>& images)
{
    std::vector<std::vector<std::byte>> bodies;
    for (const auto& image : images)
        bodies.push_back(dib(image));
    std::vector<std::byte> out(6 + 16 * images.size());
    put16(out, 2, 1);
    put16(out, 4, static_cast<std::uint16_t>(images.size()));
    // The first bitmap follows the directory directly: at 22 with one image, which is kInfoHeader,
    // at 38 with two.
    std::size_t offset = out.size();
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t entry = 6 + 16 * i;
        // A side of 256 does not fit in the byte and becomes 0, which in an icon directory stands
        // for 256.
        out[entry] = std::byte(static_cast<unsigned char>(images[i].width & 0xff));
        out[entry + 1] = std::byte(static_cast<unsigned char>(images[i].height & 0xff));
        out[entry + 2] = std::byte(static_cast<unsigned char>(images[i].bits == 4 ? 16 : 0));
        put16(out, entry + 4, 1);
        put16(out, entry + 6, static_cast<std::uint16_t>(images[i].bits));
        put32(out, entry + 8, static_cast<std::uint32_t>(bodies[i].size()));
        put32(out, entry + 12, static_cast<std::uint32_t>(offset));
        offset += bodies[i].size();
    }
    for (const auto& body : bodies)
        out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace ambrix::test
