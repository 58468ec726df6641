#include "IcoDecoder.h"

#include "ByteReader.h"
#include "DibIconDecoder.h"
#include "IcoError.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ico {

namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kTypeIcon = 1;

struct Entry {
    int width = 0;  // 1 to 256
    int height = 0; // 1 to 256
    int bits = 0;   // as the directory states it (0 when it does not)
    std::size_t offset = 0;
    std::size_t length = 0;
};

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

std::vector<Entry> readDirectory(const ByteReader& in)
{
    if (in.size() < kDirectorySize)
        throw IcoError("file of " + std::to_string(in.size()) + " bytes is shorter than its header");
    if (in.u16(0, "the header") != 0 || in.u16(2, "the header") != kTypeIcon)
        throw IcoError("not an icon file (header type " + std::to_string(in.u16(2, "the header")) + ")");
    const std::uint16_t count = in.u16(4, "the header");
    if (count == 0)
        throw IcoError("the file holds no images");
    in.slice(kDirectorySize, count * kEntrySize, "the image directory");

    std::vector<Entry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kDirectorySize + i * kEntrySize;
        Entry e;
        e.width = in.u8(at, "the image directory");
        e.height = in.u8(at + 1, "the image directory");
        // A side of 0 stands for 256.
        if (e.width == 0)
            e.width = 256;
        if (e.height == 0)
            e.height = 256;
        e.bits = in.u16(at + 6, "the image directory");
        e.length = in.u32(at + 8, "the image directory");
        e.offset = in.u32(at + 12, "the image directory");
        if (e.length == 0 || !in.has(e.offset, e.length))
            throw IcoError("image " + std::to_string(i + 1) + " (" + std::to_string(e.length) +
                           " bytes at offset " + std::to_string(e.offset) +
                           ") does not lie within the file of " + std::to_string(in.size()) +
                           " bytes");
        entries.push_back(e);
    }
    return entries;
}

const Entry& choose(const std::vector<Entry>& entries, int size)
{
    const Entry* exact = nullptr;
    const Entry* larger = nullptr;
    const Entry* largest = nullptr;
    for (const Entry& e : entries) {
        if (e.width == size && e.height == size) {
            if (!exact || e.bits > exact->bits)
                exact = &e;
        } else if (e.width >= size && e.height >= size) {
            if (!larger || e.width < larger->width)
                larger = &e;
        }
        if (!largest || e.width * e.height > largest->width * largest->height)
            largest = &e;
    }
    return exact ? *exact : larger ? *larger : *largest;
}

} // namespace

RgbaImage decodeIco(std::span<const std::byte> file, int size)
{
    const ByteReader in(file);
    const std::vector<Entry> entries = readDirectory(in);
    const Entry& chosen = choose(entries, size);
    const auto image = in.slice(chosen.offset, chosen.length, "the chosen image");
    if (isPng(image))
        throw IcoError("PNG-compressed icon images are not supported");
    return decodeDibIcon(image);
}

} // namespace platform::ico
