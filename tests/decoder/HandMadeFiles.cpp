/*
 * Builds media data in memory, field by field, so that a test knows the sizes and flags in it. For
 * a frame, the header fields lead through the rate tables to a byte count, and that many zeros
 * with four header bytes written over the first ones make the frame. Tags and WAV files are put
 * together from their fields too, and the builders hand back byte vectors that tests can join in
 * the order they need.
 */
#include "tests/decoder/HandMadeFiles.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ambrix::test {

namespace {

// In kbit/s, by [MPEG-1 or not][layer - 1][index], from the standard (ISO 11172-3, 13818-3).
constexpr std::uint32_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr std::uint32_t kMpeg1Rates[3] = {44100, 48000, 32000};

} // namespace

std::uint32_t SilentFrame::rate() const
{
    return kMpeg1Rates[rateIndex] / (version == Mpeg1 ? 1 : version == Mpeg2 ? 2 : 4);
}

std::uint32_t SilentFrame::samples() const
{
    return layer == 1 ? 384 : layer == 3 && version != Mpeg1 ? 576 : 1152;
}

std::uint32_t SilentFrame::bitRate() const
{
    return kBitRates[version == Mpeg1 ? 0 : 1][layer - 1][bitRateIndex] * 1000;
}

std::uint32_t SilentFrame::size() const
{
    // bitRate() is 0 here and the formulas below would give no bytes, so the size is taken as
    // given, plus one slot if padded: 4 bytes in layer I, 1 in the others.
    if (bitRateIndex == 0)
        return freeFormatBytes + (padded ? (layer == 1 ? 4 : 1) : 0);
    // Layer I counts in slots of 4 bytes, 12 slots' worth of bits per 384 samples.
    if (layer == 1)
        return (12 * bitRate() / rate() + (padded ? 1 : 0)) * 4;
    // Multiplying comes before dividing by the rate, and the fraction is dropped: 144 * 128000 /
    // 44100 gives 417 bytes, or 418 padded.
    return samples() / 8 * bitRate() / rate() + (padded ? 1 : 0);
}

Bytes SilentFrame::bytes() const
{
    // The value 1 is reserved, hence the gap. With layer III, stored as 4 - 3 = 1, MPEG-1 makes
    // the second byte 0xFB.
    const unsigned versionBits = version == Mpeg1 ? 3 : version == Mpeg2 ? 2 : 0;
    Bytes frame(size(), 0);
    frame[0] = 0xFF;
    // Sync, version, layer, and no CRC.
    frame[1] = static_cast<std::uint8_t>(0xE0u | versionBits << 3 |
                                         static_cast<unsigned>(4 - layer) << 1 | 1u);
    frame[2] = static_cast<std::uint8_t>(bitRateIndex << 4 | rateIndex << 2 | (padded ? 2 : 0));
    // The Mode enumerators are the header's own values, so their order matters: Mono is 3 and
    // gives 0xC0.
    frame[3] = static_cast<std::uint8_t>(mode << 6);
    return frame;
}

std::string SilentFrame::name() const
{
    static const char* const kVersions[] = {"MPEG-1", "MPEG-2", "MPEG-2.5"};
    static const char* const kLayers[] = {"I", "II", "III"};
    return std::string(kVersions[version]) + " layer " + kLayers[layer - 1] + " " +
           std::to_string(rate()) + " Hz";
}

Bytes joined(const std::vector<SilentFrame>& frames)
{
    Bytes out;
    for (const SilentFrame& frame : frames) {
        const Bytes bytes = frame.bytes();
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

Bytes id3v2Header(std::uint8_t version, std::uint8_t flags, const std::uint8_t sizeBytes[4])
{
    return {'I',   'D',          '3',          version,      0,
            flags, sizeBytes[0], sizeBytes[1], sizeBytes[2], sizeBytes[3]};
}

Bytes id3v2Tag(std::uint32_t bodySize, std::uint8_t flags, std::uint8_t version)
{
    if (bodySize >= 1u << 28)
        throw std::invalid_argument("an ID3v2 size has 28 bits");
    // Seven bits to a byte with the top bit clear: 300 becomes 0, 0, 2, 44, as 2 * 128 + 44 = 300.
    const std::uint8_t size[4] = {static_cast<std::uint8_t>(bodySize >> 21 & 0x7F),
                                  static_cast<std::uint8_t>(bodySize >> 14 & 0x7F),
                                  static_cast<std::uint8_t>(bodySize >> 7 & 0x7F),
                                  static_cast<std::uint8_t>(bodySize & 0x7F)};
    Bytes tag = id3v2Header(version, flags, size);
    tag.resize(10 + bodySize, 0);
    if (flags & 0x40) {
        // An ID3v2.4 extended header of 6 bytes, no flags set, at the start of the body.
        const std::uint8_t extended[] = {0, 0, 0, 6, 1, 0};
        std::memcpy(tag.data() + 10, extended, std::min<std::size_t>(sizeof extended, bodySize));
    }
    // The footer repeats the header under another identifier and is left out of the stated size,
    // so a body of 300 makes a tag of 320 bytes.
    if (flags & 0x10) {
        Bytes footer = id3v2Header(version, flags, size);
        std::memcpy(footer.data(), "3DI", 3);
        tag.insert(tag.end(), footer.begin(), footer.end());
    }
    return tag;
}

void putLe(Bytes& out, std::uint64_t value, int bytes)
{
    // Bits above the bytes asked for are dropped, and bytes may be at most 8, the width of value.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes wavFile(const WavFormat& wav, const Bytes& data)
{
    const bool extensible = wav.tag == 0xFFFE;
    Bytes fmt;
    putLe(fmt, wav.tag, 2);
    putLe(fmt, wav.channels, 2);
    putLe(fmt, wav.rate, 4);
    // Each sample takes whole bytes: 12 bits round up to 2, so a stereo frame takes 4.
    const std::uint32_t blockAlign = wav.channels * ((wav.bits + 7u) / 8);
    putLe(fmt, std::uint64_t{wav.rate} * blockAlign, 4);
    putLe(fmt, blockAlign, 2);
    putLe(fmt, wav.bits, 2);
    if (extensible) {
        // Valid bits, channel mask and GUID: 2 + 4 + 16 bytes.
        putLe(fmt, 22, 2); // the extension's size
        putLe(fmt, wav.bits, 2); // valid bits
        putLe(fmt, wav.channels == 1 ? 0x4 : 0x3, 4); // front centre, or left and right
        putLe(fmt, wav.floatingPoint ? 3 : 1, 2); // the subformat's GUID: its first two
        const std::uint8_t guidTail[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                         0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}; // bytes, then these
        fmt.insert(fmt.end(), guidTail, guidTail + sizeof guidTail);
    }
    Bytes out{'R', 'I', 'F', 'F'};
    // Counts all that follows this field: with a 16-byte fmt body and 800 bytes of data, 836 in a
    // file of 844.
    putLe(out, 4 + 8 + fmt.size() + 8 + data.size(), 4);
    for (char c : std::string("WAVEfmt "))
        out.push_back(static_cast<std::uint8_t>(c));
    putLe(out, fmt.size(), 4);
    out.insert(out.end(), fmt.begin(), fmt.end());
    for (char c : std::string("data"))
        out.push_back(static_cast<std::uint8_t>(c));
    putLe(out, data.size(), 4);
    // No pad byte after an odd-sized chunk: the file ends with its last sample.
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

} // namespace ambrix::test
