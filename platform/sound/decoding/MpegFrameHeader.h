#pragma once

#include <cstdint>
#include <optional>

namespace platform::sound {

// The fields of a 4-byte MPEG audio frame header that say how the frame is framed and played.
struct MpegFrameHeader {
    enum class Version : std::uint8_t { Mpeg1, Mpeg2, Mpeg25 };

    Version version = Version::Mpeg1;
    std::uint8_t layer = 0; // 1, 2 or 3
    std::uint32_t rate = 0; // in hertz
    std::uint8_t channels = 0; // 1, or 2 for stereo, joint stereo and dual channel
    bool freeFormat = false; // no bit rate in the header: the size comes from the stream
    bool padded = false;
    std::uint32_t size = 0; // of the whole frame, header included; 0 in free format
    std::uint32_t samples = 0; // per channel

    // The bytes a padded frame has more than an unpadded one.
    std::uint32_t paddingBytes() const { return layer == 1 ? 4 : 1; }
    // Whether two frames can belong to one stream: the same version, layer, rate, channel count
    // and framing. Stereo and joint stereo count as one, as encoders switch between them.
    bool agreesWith(const MpegFrameHeader& other) const;

    // The header in `bytes`, or none where they are not a valid one (no sync, a reserved
    // version, layer, bit rate or rate).
    static std::optional<MpegFrameHeader> parse(const std::uint8_t bytes[4]);
};

} // namespace platform::sound
