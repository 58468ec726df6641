#pragma once

#include "platform/MediaService.h"
#include "platform/sound/decoding/Decoder.h"
#include "platform/sound/decoding/FileBytes.h"
#include "platform/sound/decoding/RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct sf_private_tag;

namespace platform::sound {

// A RIFF WAVE file under libsndfile, as Windows' media service plays one whatever its name:
// PCM of 8 to 32 bits or floating point, mono or stereo, at its own rate, decoded to 16-bit
// signed native-endian samples. The WAV data begins at `start` (past any ID3v2 tag in front
// of it). Not thread-safe: its owner serialises the calls.
class WavDecoder final : public Decoder {
public:
    WavDecoder();
    ~WavDecoder() override;
    WavDecoder(const WavDecoder&) = delete;
    WavDecoder& operator=(const WavDecoder&) = delete;

    MediaError open(RegularFile file, std::uint64_t start);

    std::uint32_t rate() const override { return rate_; }
    std::uint8_t channels() const override { return channels_; }
    std::uint64_t lengthFrames() const override { return lengthFrames_; }
    std::size_t read(void* out, std::size_t size) override;
    bool atEnd() const override { return atEnd_; }
    // Opens libsndfile afresh on the same descriptor, as open() did.
    void rewind() override;

private:
    struct SndfileDeleter {
        void operator()(sf_private_tag* sndfile) const;
    };

    // libsndfile's view of the file: the bytes from start_ to the size measured at open.
    struct View {
        std::unique_ptr<FileBytes> bytes;
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        std::uint64_t pos = 0;
    };

    MediaError startDecoding();

    RegularFile file_;
    std::uint64_t start_ = 0;
    std::uint64_t fileSize_ = 0;
    View view_; // outlives sndfile_, which reads through it
    std::unique_ptr<sf_private_tag, SndfileDeleter> sndfile_;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
    std::uint64_t lengthFrames_ = 0;
    std::uint64_t readFrames_ = 0;
    bool atEnd_ = false;
    std::vector<float> samples_; // one read's worth, before they are made 16-bit
};

} // namespace platform::sound
