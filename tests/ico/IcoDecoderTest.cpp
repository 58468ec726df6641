/*
 * Tests the icon decoder and its choice of image, mostly on files built in memory. Good plans go
 * through buildIco and decodeIco, and the result is compared with expectedPixels, which works out
 * the same picture straight from the plan. The tests of the choice compare addresses, so the
 * chosen image must be a view into the file's buffer. The bad files are spoiled copies of one good
 * icon, and each must raise an IcoError with the expected words. Two tests read a real icon from
 * the path in AMBRIX_PROGRAM_ICON.
 */
#include "tests/ico/IcoBuilder.h"

#include "platform/ico/IcoDecoder.h"
#include "platform/ico/IcoError.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

using ambrix::test::buildIco;
using ambrix::test::IcoImagePlan;
using ambrix::test::kEntry;
using ambrix::test::kInfoHeader;
using ambrix::test::put16;
using ambrix::test::put32;
using platform::ico::chooseIcoImage;
using platform::ico::decodeIco;
using platform::ico::IcoError;
using platform::ico::IcoImage;
using platform::ico::RgbaImage;

namespace {

// All sixteen colours differ, so a wrong index shows up as a wrong pixel.
const std::vector<std::uint32_t> kPalette16 = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xc0c0c0,
    0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};

// The colours are not grey: red rises while green falls and blue is a scrambled copy of red, so
// swapped channels are noticed. With 256 colours, entry 1 is 0x01fe5b. The division needs a count
// other than 1; the tests use 40 and 256.
std::vector<std::uint32_t> grey(std::size_t count)
{
    std::vector<std::uint32_t> palette;
    for (std::size_t i = 0; i < count; ++i) {
        const auto v = static_cast<std::uint32_t>(i * 255 / (count - 1));
        palette.push_back(v << 16 | (255 - v) << 8 | (v ^ 0x5a));
    }
    return palette;
}

// A 4-bit 32 x 32 icon: colour (x + 2y) mod 16, its top-left 5 x 3 corner transparent.
IcoImagePlan fourBitIcon()
{
    IcoImagePlan plan;
    plan.palette = kPalette16;
    // Each row is the one above shifted by two colours. Upside down, a 32-row picture would be
    // wrong at every pixel, since rows y and 31 - y never agree.
    plan.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x + 2 * y) % 16); };
    plan.transparent = [](int x, int y) { return x < 5 && y < 3; };
    return plan;
}

// The same at another size, with 16 colours (4 bits) or 256 (8 bits).
IcoImagePlan iconOf(int width, int height, int bits = 4)
{
    IcoImagePlan plan = fourBitIcon();
    plan.width = width;
    plan.height = height;
    // Any depth other than 8 leaves the plan at 4 bits. The pixel function is kept, so an 8-bit
    // icon uses only the first 16 of its 256 colours, but these differ from kPalette16 and the two
    // depths can be told apart.
    if (bits == 8) {
        plan.bits = 8;
        plan.palette = grey(256);
    }
    return plan;
}

// What the decoder must give for `plan`, pixel by pixel.
std::vector<std::uint8_t> expectedPixels(const IcoImagePlan& plan)
{
    // One non-zero top byte anywhere makes a 32-bit image one with alpha: its alpha then counts
    // for every pixel and the mask for none. If all top bytes are zero, the mask decides as at the
    // other depths.
    bool anyAlpha = false;
    if (plan.bits == 32)
        for (int y = 0; y < plan.height; ++y)
            for (int x = 0; x < plan.width; ++x)
                anyAlpha = anyAlpha || (plan.pixel(x, y) >> 24) != 0;
    std::vector<std::uint8_t> out;
    for (int y = 0; y < plan.height; ++y) {
        for (int x = 0; x < plan.width; ++x) {
            const std::uint32_t v = plan.pixel(x, y);
            // at() throws on an index outside the palette, so a mistake in a plan is not taken for
            // one in the decoder.
            const std::uint32_t rgb = plan.bits <= 8 ? plan.palette.at(v) : v & 0xffffff;
            const bool masked = plan.withMask && plan.transparent && plan.transparent(x, y);
            std::uint8_t alpha = masked ? 0 : 255;
            if (plan.bits == 32 && anyAlpha)
                alpha = static_cast<std::uint8_t>(v >> 24);
            // Four bytes a pixel in the order red, green, blue, alpha, top row first. A masked
            // pixel keeps its colour and only its alpha becomes 0.
            out.push_back(static_cast<std::uint8_t>(rgb >> 16));
            out.push_back(static_cast<std::uint8_t>(rgb >> 8));
            out.push_back(static_cast<std::uint8_t>(rgb));
            out.push_back(alpha);
        }
    }
    return out;
}

struct GoodCase {
    const char* name;
    IcoImagePlan plan;
};

// Several plans begin as a copy of an earlier one: a change to `eight` reaches shortPalette, one
// to `rgb` reaches oddRgb, and one to `argb` reaches noAlpha and through it `bare`.
std::vector<GoodCase> goodCases()
{
    std::vector<GoodCase> cases;
    cases.push_back({"4-bit 32x32 with mask", fourBitIcon()});

    IcoImagePlan mono;
    mono.bits = 1;
    mono.palette = {0x102030, 0xf0e0d0};
    mono.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x ^ y) & 1); };
    // The last column is the lowest bit of the fourth mask byte, the far end of a mask row.
    mono.transparent = [](int x, int) { return x == 31; };
    cases.push_back({"1-bit", mono});

    IcoImagePlan eight;
    eight.bits = 8;
    eight.palette = grey(256);
    eight.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x * 7 + y * 13) % 256); };
    eight.transparent = [](int x, int y) { return x == y; };
    cases.push_back({"8-bit", eight});

    IcoImagePlan shortPalette = eight;
    // The header says 40 colours, so the pixels start 160 bytes after it. A decoder that took 256
    // entries for granted would read them from the wrong place.
    shortPalette.palette = grey(40);
    shortPalette.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 40); };
    cases.push_back({"8-bit with 40 colours", shortPalette});

    IcoImagePlan odd = fourBitIcon(); // rows of 5 pixels pad to 4 bytes
    // The transparent 5 x 3 corner now covers the whole image: every alpha must be 0, while the
    // colours are still compared.
    odd.width = 5;
    odd.height = 3;
    cases.push_back({"4-bit 5x3 (padded rows)", odd});

    IcoImagePlan rgb;
    rgb.bits = 24;
    // Red follows the column, green the row, and blue is constant, so a mix-up of channels or axes
    // changes the picture.
    rgb.pixel = [](int x, int y) {
        return static_cast<std::uint32_t>(x * 8 << 16 | y * 8 << 8 | 0x40);
    };
    // Only the top row is transparent, and it is stored last; a mask read from the top down would
    // clear the bottom row.
    rgb.transparent = [](int, int y) { return y == 0; };
    cases.push_back({"24-bit", rgb});

    IcoImagePlan oddRgb = rgb;
    // Three pixels take 9 bytes and the row is padded to 12.
    oddRgb.width = 3;
    oddRgb.height = 2;
    cases.push_back({"24-bit 3x2 (padded rows)", oddRgb});

    IcoImagePlan argb;
    argb.bits = 32;
    // Alpha runs from 0 in the first column to 248 in the last, so partial values must come
    // through unchanged.
    argb.pixel = [](int x, int y) {
        return static_cast<std::uint32_t>((x * 8) << 24 | y << 16 | 0x1234);
    };
    argb.transparent = [](int, int) { return true; }; // the alpha wins over the mask
    cases.push_back({"32-bit with alpha", argb});

    IcoImagePlan noAlpha = argb;
    // The top byte is zero throughout, so the left half must be transparent and the right half
    // opaque, as the mask says.
    noAlpha.pixel = [](int x, int y) { return static_cast<std::uint32_t>(x << 8 | y); };
    noAlpha.transparent = [](int x, int) { return x < 16; };
    cases.push_back({"32-bit without alpha: the mask", noAlpha});

    IcoImagePlan bare = noAlpha;
    // The transparent function is still set but no longer counts: dib writes no mask and
    // expectedPixels gives 255. The header's height stays doubled, so only the size of the data
    // shows that the mask is absent. At 4 bits the same lack is an error, see "mask missing"
    // below.
    bare.withMask = false;
    cases.push_back({"32-bit without alpha or mask: opaque", bare});
    return cases;
}

TEST(IcoDecoder, DecodesEachSupportedDepth)
{
    for (const GoodCase& c : goodCases()) {
        SCOPED_TRACE(c.name);
        const auto file = buildIco({c.plan});
        // No size is passed. A file with a single image must give that image whatever its sides,
        // as the 5 x 3 and 3 x 2 cases need.
        const RgbaImage image = decodeIco(file);
        EXPECT_EQ(image.width, c.plan.width);
        EXPECT_EQ(image.height, c.plan.height);
        EXPECT_EQ(image.pixels, expectedPixels(c.plan));
    }
}

TEST(IcoDecoder, PicksThe32By32ImageWithTheMostColours)
{
    const IcoImagePlan small = iconOf(16, 16);
    const IcoImagePlan large = iconOf(48, 48);
    const IcoImagePlan four = iconOf(32, 32);
    const IcoImagePlan eight = iconOf(32, 32, 8);

    struct Case {
        const char* name;
        std::vector<IcoImagePlan> images;
        // Width and depth together name the expected plan; width alone would not tell the two 32 x
        // 32 icons apart.
        int width;
        int bits;
    };
    const Case cases[] = {
        {"exact among others", {small, four, large}, 32, 4},
        {"most colours of two 32x32", {four, eight, small}, 32, 8},
        {"no 32x32: the next larger", {small, large}, 48, 4},
        {"only smaller: the largest", {small}, 16, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RgbaImage image = decodeIco(buildIco(c.images));
        EXPECT_EQ(image.width, c.width);
        // The last match would win, so a case may list only one plan of its expected width and
        // depth.
        const IcoImagePlan* chosen = nullptr;
        for (const auto& plan : c.images)
            if (plan.width == c.width && plan.bits == c.bits)
                chosen = &plan;
        ASSERT_NE(chosen, nullptr);
        EXPECT_EQ(image.pixels, expectedPixels(*chosen));
    }
}

// Each size a backend asks for (Win32 its big and small icons, each on its own) gets one image
// by the same rule.
TEST(IcoDecoder, ChoosesTheImageForEachAskedSize)
{
    // The cases below refer to these files and their images by position, so add new ones at the
    // end.
    const std::vector<std::vector<std::byte>> files = {
        buildIco({iconOf(32, 32), iconOf(48, 48), iconOf(16, 16), iconOf(32, 32, 8), iconOf(48, 32),
                  iconOf(32, 32, 8)}),
        buildIco({iconOf(48, 16), iconOf(32, 32)}),
        buildIco({iconOf(48, 48), iconOf(256, 256), iconOf(64, 64)}),
    };

    struct Case {
        std::size_t file;
        int width;
        int height;
        std::size_t index; // of the image in the file
        int side; // its width and height, where they are not its directory's bytes
    };
    // Depth decides between exact matches only: at 24 x 24 the 4-bit image 0 is expected, although
    // image 3 has the same size in 8 bits. For the largest by area, 32 x 32 with 1024 pixels beats
    // 48 x 16 with 768.
    const Case cases[] = {
        {0, 16, 16, 2, 0}, // exact
        {0, 32, 32, 3, 0}, // exact, the most colours of three, the first of two alike
        {0, 24, 24, 0, 0}, // the smallest larger on both sides, the first of two alike
        {0, 48, 32, 4, 0}, // exact, not square
        {0, 20, 40, 1, 0}, // only the 48 x 48 is tall enough
        {0, 64, 64, 1, 0}, // none larger: the largest
        {1, 64, 64, 1, 0}, // the largest by its area, not its width
        {2, 256, 256, 1, 256}, // a side of 0 in the directory stands for 256
        {2, 100, 100, 1, 256}, // ... so 256 x 256 is larger than 64 x 64
        {2, 300, 300, 1, 256}, // ... and the largest
        {2, 60, 60, 2, 0}, // the smaller of two larger, one of them stored as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("file " + std::to_string(c.file) + ", " + std::to_string(c.width) + " x " +
                     std::to_string(c.height));
        const std::vector<std::byte>& file = files[c.file];
        const IcoImage image = chooseIcoImage(file, c.width, c.height);
        const std::size_t entry = 6 + 16 * c.index;
        // Two of the offset's four bytes are enough while every image starts below 65536; the
        // furthest here, the third of the last file, starts at 42758.
        const auto offset = std::to_integer<std::size_t>(file[entry + 12]) |
                            std::to_integer<std::size_t>(file[entry + 13]) << 8;
        // Equal addresses prove which image was chosen, even between two with identical contents,
        // and that its bytes were not copied.
        EXPECT_EQ(image.bytes.data(), file.data() + offset);
        EXPECT_EQ(image.width, c.side ? c.side : std::to_integer<int>(file[entry]));
        EXPECT_EQ(image.height, c.side ? c.side : std::to_integer<int>(file[entry + 1]));
    }
}

// The sides at both ends of what a directory and a bitmap can hold, alone in a file.
TEST(IcoDecoder, DecodesImagesOfTheSmallestAndLargestSides)
{
    // Besides the extremes 1 and 256, 255 is the largest side a directory byte holds as itself,
    // and 33 is the first width whose mask row needs a second group of four bytes.
    const std::pair<int, int> sides[] = {{1, 1}, {256, 256}, {256, 1}, {1, 256}, {255, 2}, {33, 1}};
    for (const auto& [width, height] : sides) {
        for (const int bits : {4, 8}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height) + ", " +
                         std::to_string(bits) + " bits");
            IcoImagePlan plan = iconOf(width, height, bits);
            const auto file = buildIco({plan});
            const IcoImage chosen = chooseIcoImage(file, width, height);
            EXPECT_EQ(chosen.width, width);
            EXPECT_EQ(chosen.height, height);
            // Only the width is passed, yet the images that are not square must come back too,
            // each being alone in its file.
            const RgbaImage image = decodeIco(file, width);
            EXPECT_EQ(image.width, width);
            EXPECT_EQ(image.height, height);
            EXPECT_EQ(image.pixels, expectedPixels(plan));
        }
    }
    // At 1 bit a pixel, colour and mask alike, a row of 33 pixels takes 8 bytes; one of 1, 4.
    IcoImagePlan mono;
    mono.bits = 1;
    mono.palette = {0x000000, 0xffffff};
    mono.pixel = [](int x, int y) { return static_cast<std::uint32_t>((x + y) % 3 == 0); };
    // Column 32 is the first bit of the fifth mask byte, which exists only in the wider image; row
    // 1 tests the mask in both.
    mono.transparent = [](int x, int y) { return x == 32 || y == 1; };
    for (const auto& [width, height] : {std::pair{33, 2}, std::pair{1, 2}}) {
        SCOPED_TRACE("1 bit, " + std::to_string(width) + " x " + std::to_string(height));
        mono.width = width;
        mono.height = height;
        const RgbaImage image = decodeIco(buildIco({mono}));
        EXPECT_EQ(image.pixels, expectedPixels(mono));
    }
}

// The system reads PNG images; the decoder refuses them.
TEST(IcoDecoder, ChoosesAPngImageButDoesNotDecodeIt)
{
    std::vector<std::byte> file = buildIco({fourBitIcon()});
    // Only the eight-byte PNG signature is written over the start of the bitmap header, with no
    // real PNG behind it. That must be enough for decodeIco to refuse the image, while the choice
    // still returns it.
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (std::size_t i = 0; i < sizeof png; ++i)
        file[kInfoHeader + i] = std::byte{png[i]};
    const IcoImage image = chooseIcoImage(file, 32, 32);
    EXPECT_EQ(image.bytes.data(), file.data() + kInfoHeader);
    // With one image in the file, its bytes run from the end of the directory to the end of the
    // file.
    EXPECT_EQ(image.bytes.size(), file.size() - kInfoHeader);
    EXPECT_THROW(decodeIco(file), IcoError);
}

std::vector<std::byte> programIcon()
{
    std::ifstream in(AMBRIX_PROGRAM_ICON, std::ios::binary);
    // This is EXPECT because GoogleTest's ASSERT macros work only in functions that return void.
    // If the file cannot be opened, the test is marked failed and the caller goes on with an empty
    // vector.
    EXPECT_TRUE(in) << AMBRIX_PROGRAM_ICON;
    std::vector<char> chars{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(chars.data()),
                                  reinterpret_cast<const std::byte*>(chars.data() + chars.size()));
}

// Its single 32 x 32 image serves every size: the FLTK window's 32, Win32's big and small.
TEST(IcoDecoder, TheProgramIconGivesItsOneImageForEverySize)
{
    const std::vector<std::byte> file = programIcon();
    // Stops the test on an empty or cut file, for which the address and the size computed from 22
    // below would be meaningless.
    ASSERT_GE(file.size(), 22u);
    for (const int side : {16, 32, 48}) {
        SCOPED_TRACE(side);
        const IcoImage image = chooseIcoImage(file, side, side);
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
        // 22 is the 6-byte header plus one 16-byte entry, so the image must follow a directory of
        // one and fill the rest of the file.
        EXPECT_EQ(image.bytes.data(), file.data() + 22);
        EXPECT_EQ(image.bytes.size(), file.size() - 22);
    }
}

TEST(IcoDecoder, DecodesTheProgramIcon)
{
    const std::vector<std::byte> file = programIcon();
    const RgbaImage image = decodeIco(file);
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 32);
    int opaque = 0;
    // Steps through the alpha bytes, every fourth from index 3. The count must lie strictly
    // between 0 and 1024, which rules out a picture that is opaque everywhere or nowhere.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        opaque += image.pixels[i] == 255;
    EXPECT_GT(opaque, 0);
    EXPECT_LT(opaque, 32 * 32); // a disc: its corners are transparent
}

// One way to break an icon: `spoil` changes a copy of the good file in place, and `message` must
// occur somewhere in the error's text.
struct BadCase {
    const char* name;
    std::function<void(std::vector<std::byte>&)> spoil;
    const char* message; // a part of what the error says
};

// Works on its own copy, so the caller has to assign the result back.
std::vector<std::byte> shrunk(std::vector<std::byte> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(IcoDecoder, RejectsBadFilesWithAClearError)
{
    // The good file has 766 bytes: 22 of header and directory, then a body of 744 made of 40 for
    // the bitmap header, 64 of palette, 512 of pixels and 128 of mask.
    const std::vector<std::byte> good = buildIco({fourBitIcon()});
    const std::size_t body = good.size() - kInfoHeader;
    // In the directory entry, +8 is the image's size and +12 its offset. In the bitmap header, +4
    // is the width, +8 the doubled height, +12 the planes, +14 the depth, +16 the compression and
    // +32 the palette count. A case must pass every check before the one it names: a width of 200
    // is allowed as a side and fails only because 32 rows of 100 bytes do not fit.
    const BadCase cases[] = {
        {"empty", [](auto& b) { b.clear(); }, "shorter than its header"},
        {"truncated header", [](auto& b) { b.resize(5); }, "shorter than its header"},
        {"a cursor, not an icon", [](auto& b) { put16(b, 2, 2); }, "not an icon file"},
        {"reserved word set", [](auto& b) { put16(b, 0, 1); }, "not an icon file"},
        {"count 0", [](auto& b) { put16(b, 4, 0); }, "no images"},
        {"directory cut short",
         [](auto& b) {
             // Three entries need 54 bytes, but the file ends at 30, in the middle of the second.
             put16(b, 4, 3);
             b.resize(6 + 16 + 8);
         },
         "image directory"},
        {"offset beyond the end",
         [&](auto& b) { put32(b, kEntry + 12, static_cast<std::uint32_t>(good.size() + 1)); },
         "does not lie within the file"},
        {"size beyond the end", [](auto& b) { put32(b, kEntry + 8, 100000); },
         "does not lie within the file"},
        {"offset plus size overflows",
         [](auto& b) {
             // Added in 32 bits, 0xfffffff0 and 0x20 wrap round to 0x10, which looks like a place
             // inside the file. The range check has to hold without relying on that sum.
             put32(b, kEntry + 12, 0xfffffff0);
             put32(b, kEntry + 8, 0x20);
         },
         "does not lie within the file"},
        {"size 0", [](auto& b) { put32(b, kEntry + 8, 0); }, "does not lie within the file"},
        {"size 7", [](auto& b) { put32(b, kEntry + 8, 7); }, "does not lie within the file"},
        {"file cut inside the image", [&](auto& b) { b = shrunk(b, good.size() - 10); },
         "does not lie within the file"},
        {"image cut inside the header", [&](auto& b) { put32(b, kEntry + 8, 20); },
         "bitmap header"},
        {"header size 12", [](auto& b) { put32(b, kInfoHeader, 12); }, "bitmap header of 12 bytes"},
        {"header size past the image",
         [&](auto& b) { put32(b, kInfoHeader, static_cast<std::uint32_t>(body + 1)); },
         "bitmap header"},
        {"width 0", [](auto& b) { put32(b, kInfoHeader + 4, 0); }, "0 x 64 pixels"},
        {"negative width", [](auto& b) { put32(b, kInfoHeader + 4, 0xffffffe0); },
         "-32 x 64 pixels"},
        {"width 257", [](auto& b) { put32(b, kInfoHeader + 4, 257); }, "257 x 64 pixels"},
        {"height 257", [](auto& b) { put32(b, kInfoHeader + 8, 514); }, "32 x 514 pixels"},
        {"huge height", [](auto& b) { put32(b, kInfoHeader + 8, 0x7ffffffe); }, "pixels"},
        {"odd stored height", [](auto& b) { put32(b, kInfoHeader + 8, 63); }, "32 x 63 pixels"},
        {"top-down height",
         [](auto& b) { put32(b, kInfoHeader + 8, static_cast<std::uint32_t>(-64)); },
         "32 x -64 pixels"},
        {"two planes", [](auto& b) { put16(b, kInfoHeader + 12, 2); }, "2 planes"},
        {"no planes", [](auto& b) { put16(b, kInfoHeader + 12, 0); }, "0 planes"},
        {"16 bits", [](auto& b) { put16(b, kInfoHeader + 14, 16); },
         "16-bit bitmaps are not supported"},
        {"2 bits", [](auto& b) { put16(b, kInfoHeader + 14, 2); },
         "2-bit bitmaps are not supported"},
        {"0 bits", [](auto& b) { put16(b, kInfoHeader + 14, 0); },
         "0-bit bitmaps are not supported"},
        {"RLE-compressed", [](auto& b) { put32(b, kInfoHeader + 16, 2); },
         "compressed bitmaps are not supported"},
        {"palette larger than the depth", [](auto& b) { put32(b, kInfoHeader + 32, 17); },
         "palette of 17 colours"},
        {"palette past the end",
         [](auto& b) {
             // A count of 0 stands for the full palette of the depth. At 8 bits that is 256
             // entries, or 1024 bytes, more than the whole 744-byte body.
             put32(b, kInfoHeader + 32, 0);
             put16(b, kInfoHeader + 14, 8);
         },
         "palette"},
        {"pixels past the end", [](auto& b) { put32(b, kInfoHeader + 4, 200); }, "colour bitmap"},
        {"mask missing",
         [](auto& b) {
             // Cuts off exactly the mask, 32 rows of 4 bytes. The size in the directory is lowered
             // to match; otherwise the file would already fail for an image that reaches past its
             // end.
             b.resize(b.size() - 128);
             put32(b, kEntry + 8, static_cast<std::uint32_t>(b.size() - kInfoHeader));
         },
         "transparency mask"},
        {"PNG-compressed",
         [](auto& b) {
             const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
             for (std::size_t i = 0; i < sizeof png; ++i)
                 b[kInfoHeader + i] = std::byte{png[i]};
         },
         "PNG-compressed icon images are not supported"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh copy, so no damage carries over to the next.
        std::vector<std::byte> file = good;
        c.spoil(file);
        try {
            decodeIco(file);
            // Reached only when decodeIco did not throw. An exception of another type is not
            // caught here, so it fails the test and ends it before the remaining cases.
            ADD_FAILURE() << "decoded";
        } catch (const IcoError& e) {
            const std::string what = e.what();
            // rfind with position 0 can match only at the very start, so this checks the prefix
            // and not just that the words occur.
            EXPECT_EQ(what.rfind("bad icon: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

} // namespace
