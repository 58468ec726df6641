#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ambrix::test {

using Bytes = std::vector<std::uint8_t>;

// One MPEG audio frame as the tests write it: a header and silence. With every bit allocation,
// side-info field and scale factor zero, a frame of any layer is valid and decodes to zeros, so
// that the framing alone (sizes, padding, formats) is what a test of such a file checks.
struct SilentFrame {
    enum Version { Mpeg1, Mpeg2, Mpeg25 };
    enum Mode { Stereo, JointStereo, DualChannel, Mono };

    Version version = Mpeg1;
    int layer = 3; // 1, 2 or 3
    int rateIndex = 0; // 0, 1 or 2: 44.1, 48, 32 kHz in MPEG-1 (halved in MPEG-2, again in 2.5)
    int bitRateIndex = 9; // 1 to 14; 0 is free format
    bool padded = false;
    Mode mode = Stereo;
    // In free format, the size of an unpadded frame, header included.
    std::uint32_t freeFormatBytes = 0;

    std::uint32_t rate() const;
    std::uint32_t samples() const; // per channel
    std::uint32_t bitRate() const; // in bit/s; 0 in free format
    // The frame's size, worked out from the standard's table of bit rates.
    std::uint32_t size() const;
    Bytes bytes() const;
    // A name for messages: "MPEG-2 layer I 24000 Hz".
    std::string name() const;
};

// The frames, back to back.
Bytes joined(const std::vector<SilentFrame>& frames);

// An ID3v2 tag whose body is `bodySize` bytes of zeros, with the major version and flag byte
// given; with the extended-header flag the body begins with one, with the footer flag a footer
// follows the body.
Bytes id3v2Tag(std::uint32_t bodySize, std::uint8_t flags = 0, std::uint8_t version = 4);
// A tag's 10-byte header alone, with its four size bytes as given (syncsafe or not).
Bytes id3v2Header(std::uint8_t version, std::uint8_t flags, const std::uint8_t sizeBytes[4]);

// A canonical RIFF WAVE file: a "fmt " chunk (WAVE_FORMAT_PCM = 1, IEEE float = 3, or
// extensible = 0xFFFE with the PCM or float subformat) and a "data" chunk holding `data`.
struct WavFormat {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    bool floatingPoint = false; // for the extensible format's subformat
};
Bytes wavFile(const WavFormat& wav, const Bytes& data);

// `value` as `bytes` little-endian bytes, appended.
void putLe(Bytes& out, std::uint64_t value, int bytes);

} // namespace ambrix::test
