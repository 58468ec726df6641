#pragma once

#include "BufferedReader.h"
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
class MpegDecoder {
public:
    MpegDecoder();
    ~MpegDecoder();
    MpegDecoder(const MpegDecoder&) = delete;
    MpegDecoder& operator=(const MpegDecoder&) = delete;

    MediaError open(const std::string& path);

    std::uint32_t rate() const { return rate_; }
    std::uint8_t channels() const { return channels_; }
    std::size_t frameBytes() const { return std::size_t{channels_} * 2; }
    // In sample frames (per channel).
    std::uint64_t lengthFrames() const { return lengthFrames_; }
    std::uint32_t lengthMillis() const;

    // Decodes into `out`, at most `size` bytes, whole sample frames only, and never past the
    // length measured at open. Returns the bytes written; 0 at the end of the stream (or on an
    // error that ends it).
    std::size_t read(void* out, std::size_t size);
    bool atEnd() const { return atEnd_; }
    void rewind();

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
