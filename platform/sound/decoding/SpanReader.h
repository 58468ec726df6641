#pragma once

#include "platform/sound/decoding/FileBytes.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace platform::sound {

// Stretches of a file read as one stream, for libmpg123: the decoder sees only the bytes of
// the stretches, back to back, and nothing between or after them.
class SpanReader {
public:
    struct Span {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
    };

    SpanReader(int fd, std::uint64_t fileSize, std::vector<Span> spans);

    // As read(2) and lseek(2) on the joined stretches: -1 with errno set on failure.
    ssize_t read(void* out, std::size_t size);
    off_t seek(off_t offset, int whence);

    // For mpg123_replace_reader_handle(); the handle is the SpanReader.
    static ssize_t readCallback(void* self, void* out, std::size_t size);
    static off_t seekCallback(void* self, off_t offset, int whence);

private:
    struct Piece {
        Span span;
        std::uint64_t streamStart; // where it begins in the joined stream
    };

    FileBytes bytes_;
    std::vector<Piece> pieces_;
    std::uint64_t length_ = 0;
    std::uint64_t pos_ = 0;
};

} // namespace platform::sound
