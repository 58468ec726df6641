#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::sound {

// Random access to the bytes of an open file, through a window of its own so that walking
// frame headers a few bytes at a time costs one pread(2) per window. Reads go to the
// descriptor (no mapping). Does not own the descriptor, and leaves its offset alone.
class FileBytes {
public:
    FileBytes(int fd, std::uint64_t size);

    std::uint64_t size() const { return size_; }
    // Copies up to `count` bytes from `offset`; returns how many there were (fewer at the end,
    // or where a read fails).
    std::size_t read(std::uint64_t offset, std::uint8_t* out, std::size_t count);
    // Whether the bytes at `offset` are `text`.
    bool startsWith(std::uint64_t offset, const char* text);

private:
    bool fill(std::uint64_t offset);

    int fd_;
    std::uint64_t size_;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowStart_ = 0;
    std::size_t windowBytes_ = 0;
};

} // namespace platform::sound
