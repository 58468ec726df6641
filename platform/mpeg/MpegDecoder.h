#pragma once

#include "BufferedReader.h"
#include "Decoder.h"
#include "MediaService.h"
#include "RegularFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct mpg123_handle_struct;

namespace platform::mpeg {

// One MPEG audio file under libmpg123: opened, scanned frame by frame for its exact length,
// and decoded to 16-bit signed native-endian samples at the stream's own rate and channels.
// Reads go through the file descriptor (no mapping), so a file cut short under us ends early.
// Not thread-safe: its owner serialises the calls.
class MpegDecoder final : public Decoder {
public:
    MpegDecoder();
    ~MpegDecoder() override;
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    MediaError open(const std::string& path);

    std::uint32_t rate() const override { return rate_; }
    std::uint8_t channels() const override { return channels_; }
    std::uint64_t lengthFrames() const override { return lengthFrames_; }
    std::size_t read(void* out, std::size_t size) override;
    bool atEnd() const override { return atEnd_; }
    void rewind() override;

private:
    struct HandleDeleter {
        void operator()(mpg123_handle_struct* handle) const;
    };

    RegularFile file_;
    std::unique_ptr<BufferedReader> reader_; // outlives handle_, which reads through it
    std::unique_ptr<mpg123_handle_struct, HandleDeleter> handle_;
    std::uint32_t rate_ = 0;
    std::uint8_t channels_ = 0;
    std::uint64_t lengthFrames_ = 0;
    std::uint64_t readFrames_ = 0; // since the start
    bool atEnd_ = false;
};

} // namespace platform::mpeg
