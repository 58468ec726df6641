#include "IconWin32.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

namespace {

// One image of an .ico file's directory (ICONDIRENTRY).
struct IcoImage {
    int width;  // 0 in the file means 256
    int height;
    std::span<const std::byte> bytes;
};

std::uint32_t readLe(std::span<const std::byte> data, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | std::to_integer<std::uint32_t>(data[at + i]);
    return value;
}

[[noreturn]] void malformed(const std::string& why)
{
    throw std::runtime_error("the window icon is not a valid .ico file: " + why);
}

std::vector<IcoImage> parseIco(std::span<const std::byte> file)
{
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 16;
    if (file.size() < kHeader)
        malformed("too short");
    if (readLe(file, 0, 2) != 0 || readLe(file, 2, 2) != 1)
        malformed("no icon header");
    const std::size_t count = readLe(file, 4, 2);
    if (count == 0)
        malformed("no image");
    if (file.size() < kHeader + count * kEntry)
        malformed("directory beyond the end");
    std::vector<IcoImage> images;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kHeader + i * kEntry;
        const std::size_t size = readLe(file, entry + 8, 4);
        const std::size_t offset = readLe(file, entry + 12, 4);
        // An image holds at least a bitmap header (40 bytes) or a PNG signature (8 bytes).
        if (size < 8 || offset > file.size() || size > file.size() - offset)
            malformed("image " + std::to_string(i) + " lies beyond the end");
        const int w = std::to_integer<int>(file[entry]);
        const int h = std::to_integer<int>(file[entry + 1]);
        images.push_back({w == 0 ? 256 : w, h == 0 ? 256 : h, file.subspan(offset, size)});
    }
    return images;
}

// The image of the given width, else the smallest larger one, else the largest.
const IcoImage& bestFor(const std::vector<IcoImage>& images, int width)
{
    const IcoImage* best = &images.front();
    for (const IcoImage& image : images) {
        const bool fits = image.width >= width;
        const bool bestFits = best->width >= width;
        if ((fits && (!bestFits || image.width < best->width)) || (!fits && !bestFits && image.width > best->width))
            best = &image;
    }
    return *best;
}

HICON makeIcon(const std::vector<IcoImage>& images, int width, int height)
{
    const IcoImage& image = bestFor(images, width);
    // The system reads the image (bitmap header, masks) within the size it is given.
    auto* bits = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(image.bytes.data()));
    HICON icon = CreateIconFromResourceEx(bits, static_cast<DWORD>(image.bytes.size()), TRUE, 0x00030000,
                                          width, height, LR_DEFAULTCOLOR);
    if (icon == nullptr)
        malformed("the system cannot read its " + std::to_string(image.width) + "x" +
                  std::to_string(image.height) + " image");
    return icon;
}

} // namespace

IconWin32::IconWin32(std::span<const std::byte> icoFile)
{
    const std::vector<IcoImage> images = parseIco(icoFile);
    big_ = makeIcon(images, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    try {
        small_ = makeIcon(images, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    } catch (...) {
        DestroyIcon(big_);
        throw;
    }
}

IconWin32::~IconWin32()
{
    DestroyIcon(small_);
    DestroyIcon(big_);
}

} // namespace platform
