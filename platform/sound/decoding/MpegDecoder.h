#pragma once

#include "platform/MediaService.h"
#include "platform/sound/decoding/Decoder.h"
#include "platform/sound/decoding/RegularFile.h"
#include "platform/sound/decoding/SpanReader.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace platform::sound {

// One MPEG audio file under libmpg123. Open maps the frames that are played (see
// mapMpegStream: nothing outside them is decoded), takes the first audio frame's rate and
// channel count as the medium's format for the whole file, and scans every frame for the exact
// length. Frames in another rate or channel count are converted to that format by libmpg123,
// so they keep their speed and pitch. Reads go through the file descriptor (no mapping), so a
// file cut short under us ends early. Not thread-safe: its owner serialises the calls.
class MpegDecoder final : public Decoder {
public:
    MpegDecoder();
    ~MpegDecoder() override;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    MediaError open(const std::string& path);
    MediaError open(RegularFile file);

    std::uint32_t rate() const override { return rate_; }
    std::uint8_t channels() const override { return channels_; }
    std::uint64_t lengthFrames() const override { return lengthFrames_; }
    std::size_t read(void* out, std::size_t size) override;
    bool atEnd() const override { return atEnd_ && pendingAt_ == pending_.size(); }
    // Opens the decoder afresh on the same descriptor and stretches: what follows is what
    // followed open, sample for sample.
    void rewind() override;

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    // A new decoder over the mapped stretches, set up and scanned as open() left it.
    MediaError startDecoding();
    // Decodes from libmpg123, as read() does.
    std::size_t decode(void* out, std::size_t size);

    RegularFile file_;
    std::uint64_t fileSize_ = 0; // at open: what was appended since is not played
    std::vector<SpanReader::Span> spans_;
    std::uint32_t freeFormatSize_ = 0;
    bool singleFrame_ = false;
    std::unique_ptr<SpanReader> reader_; // outlives handle_, which reads through it
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
    std::uint64_t lengthFrames_ = 0;
    std::uint64_t readFrames_ = 0; // decoded since the start
    bool atEnd_ = false;
    std::vector<unsigned char> pending_; // decoded at open, not yet read
    std::size_t pendingAt_ = 0;
};

} // namespace platform::sound
