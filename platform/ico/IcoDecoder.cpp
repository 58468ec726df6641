/*
 * Picks one image out of an icon file and decodes it. The whole directory is read and checked
 * before a choice is made, so a bad entry rejects the file even if another image would have been
 * chosen. The chosen bytes are a view into the caller's buffer, which must outlive them; decoded
 * pixels are a separate copy.
 */
#include "platform/ico/IcoDecoder.h"

#include "platform/ico/ByteReader.h"
#include "platform/ico/DibIconDecoder.h"
#include "platform/ico/IcoError.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ico {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::size_t kMinImageSize = 8; // shorter is neither a bitmap nor a PNG

// The length is tested first, so a short image is simply not a PNG and the loop stays within
// bounds.
bool isPng(std::span<const std::byte> image)
{
    static constexpr std::array<unsigned, 8> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (image.size() < signature.size())
        return false;
    for (std::size_t i = 0; i < signature.size(); ++i)
        if (std::to_integer<unsigned>(image[i]) != signature[i])
            return false;
    return true;
}

std::vector<IcoImage> readDirectory(const ByteReader& in)
{
    if (in.size() < kDirectorySize)
        throw IcoError("file of " + std::to_string(in.size()) +
                       " bytes is shorter than its header");
    if (in.u16(0, "the header") != 0 || in.u16(2, "the header") != kTypeIcon)
        throw IcoError("not an icon file (header type " + std::to_string(in.u16(2, "the header")) +
                       ")");
    const std::uint16_t count = in.u16(4, "the header");
    if (count == 0)
        throw IcoError("the file holds no images");
    // Checks the room for all entries at once, before anything is reserved or read: 3 images need
    // 48 bytes after the 6-byte header.
    in.slice(kDirectorySize, count * kEntrySize, "the image directory");

    std::vector<IcoImage> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectorySize + i * kEntrySize;
        IcoImage e;
        e.width = in.u8(at, "the image directory");
        e.height = in.u8(at + 1, "the image directory");
        // A side of 0 stands for 256.
        if (e.width == 0)
            e.width = 256;
        if (e.height == 0)
            e.height = 256;
        e.bits = in.u16(at + 6, "the image directory");
        const std::size_t length = in.u32(at + 8, "the image directory");
        const std::size_t offset = in.u32(at + 12, "the image directory");
        // Tested ahead of the slice so that the error can name the image, counted from 1, and its
        // place.
        if (length < kMinImageSize || !in.has(offset, length))
            throw IcoError("image " + std::to_string(i + 1) + " (" + std::to_string(length) +
                           " bytes at offset " + std::to_string(offset) +
                           ") does not lie within the file of " + std::to_string(in.size()) +
                           " bytes");
        e.bytes = in.slice(offset, length, "the image directory");
        entries.push_back(e);
    }
    return entries;
}

// Needs at least one entry, which readDirectory ensures by refusing a count of 0; otherwise
// `largest` would be null at the end. Comparisons are strict, so the earlier of two equals wins.
// With square images of 16, 48 and 64, a request for 32 gets 48 and one for 128 gets 64.
const IcoImage& choose(const std::vector<IcoImage>& entries, int width, int height)
{
    const IcoImage* exact = nullptr;
    const IcoImage* larger = nullptr;
    const IcoImage* largest = nullptr;
    for (const IcoImage& e : entries) {
        if (e.width == width && e.height == height) {
            if (!exact || e.bits > exact->bits)
                exact = &e;
        } else if (e.width >= width && e.height >= height) {
            if (!larger || e.width < larger->width)
                larger = &e;
        }
        // Runs for each entry, whichever branch it took above, so the fallback is always set.
        if (!largest || e.width * e.height > largest->width * largest->height)
            largest = &e;
    }
    return exact ? *exact : larger ? *larger : *largest;
}

} // namespace

IcoImage chooseIcoImage(std::span<const std::byte> file, int width, int height)
{
    // The list is a temporary that lives until the end of this statement. Returning by value
    // copies the entry out in time; a reference kept beyond it would dangle.
    return choose(readDirectory(ByteReader(file)), width, height);
}

RgbaImage decodeIco(std::span<const std::byte> file, int size)
{
    const auto image = chooseIcoImage(file, size, size).bytes;
    // Only the chosen image is tested, so PNG images of other sizes in the file do no harm.
    if (isPng(image))
        throw IcoError("PNG-compressed icon images are not supported");
    return decodeDibIcon(image);
}

} // namespace platform::ico
