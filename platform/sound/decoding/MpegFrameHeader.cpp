/*
 * Turns the four header bytes of an MPEG audio frame into its format, sample count and byte size,
 * and compares two such headers. parse refuses reserved values before a field is used as a table
 * index, which keeps the lookups in range.
 */
#include "platform/sound/decoding/MpegFrameHeader.h"

namespace platform::sound {

namespace {

// In kbit/s, by [MPEG-1 or not][layer - 1][index]; index 0 is free format, 15 is invalid.
constexpr std::uint16_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};

// In hertz, by [version][rate index]; the rows follow the order of the Version enumerators, which
// parse casts to the index.
constexpr std::uint32_t kRates[3][3] = {
    {44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

} // namespace

// Padding and size are left out because they may change from frame to frame within one stream;
// samples already follows from version and layer.
bool MpegFrameHeader::agreesWith(const MpegFrameHeader& other) const
{
    return version == other.version && layer == other.layer && rate == other.rate &&
           channels == other.channels && freeFormat == other.freeFormat;
}

std::optional<MpegFrameHeader> MpegFrameHeader::parse(const std::uint8_t bytes[4])
{
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const unsigned versionBits = (bytes[1] >> 3) & 3u;
    const unsigned layerBits = (bytes[1] >> 1) & 3u;
    const unsigned bitRateIndex = bytes[2] >> 4;
    const unsigned rateIndex = (bytes[2] >> 2) & 3u;
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    MpegFrameHeader h;
    h.version = versionBits == 3   ? Version::Mpeg1
                : versionBits == 2 ? Version::Mpeg2
                                   : Version::Mpeg25;
    h.layer = static_cast<std::uint8_t>(4 - layerBits);
    h.rate = kRates[static_cast<unsigned>(h.version)][rateIndex];
    h.channels = (bytes[3] >> 6) == 3 ? 1 : 2;
    h.padded = ((bytes[2] >> 1) & 1u) != 0;
    h.freeFormat = bitRateIndex == 0;
    const bool mpeg1 = h.version == Version::Mpeg1;
    h.samples = h.layer == 1 ? 384 : (h.layer == 3 && !mpeg1) ? 576 : 1152;
    // In free format the size stays 0. Otherwise the division rounds down: MPEG-1 layer III at 128
    // kbit/s and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, or 418 when padded.
    if (!h.freeFormat) {
        const std::uint32_t bitRate = kBitRates[mpeg1 ? 0 : 1][h.layer - 1][bitRateIndex] * 1000u;
        // Bytes per frame: bits per sample frame times samples, over 8; layer I counts in
        // 4-byte slots.
        if (h.layer == 1)
            h.size = (12 * bitRate / h.rate + (h.padded ? 1 : 0)) * 4;
        else
            h.size = h.samples / 8 * bitRate / h.rate + (h.padded ? 1 : 0);
    }
    return h;
}

} // namespace platform::sound
