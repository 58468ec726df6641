/*
 * Serves reads at any offset from one buffered window, reloaded through pread when the wanted byte
 * lies outside it, so concurrent reads on one object need a lock.
 */
#include "platform/sound/decoding/FileBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::sound {

namespace {

constexpr std::size_t kWindowBytes = 64 * 1024;

} // namespace

FileBytes::FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size), window_(kWindowBytes) {}

bool FileBytes::fill(std::uint64_t offset)
{
    ssize_t n = 0;
    do {
        n = ::pread(fd_, window_.data(), window_.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    windowStart_ = offset;
    // A failed or empty read leaves a window of zero length, which contains no offset, so the next
    // read() tries the file again.
    windowBytes_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return windowBytes_ > 0;
}

std::size_t FileBytes::read(std::uint64_t offset, std::uint8_t* out, std::size_t count)
{
    std::size_t done = 0;
    while (done < count && offset < size_) {
        if (offset < windowStart_ || offset >= windowStart_ + windowBytes_) {
            if (!fill(offset))
                break;
        }
        const std::size_t at = static_cast<std::size_t>(offset - windowStart_);
        // In a file of 100000 bytes with the window at 0 to 65535, reading 10 bytes at 65530
        // copies 6, then refills at 65536 for the other 4.
        const std::size_t n =
            std::min({count - done, windowBytes_ - at, static_cast<std::size_t>(size_ - offset)});
        std::memcpy(out + done, window_.data() + at, n);
        done += n;
        offset += n;
    }
    return done;
}

bool FileBytes::startsWith(std::uint64_t offset, const char* text)
{
    const std::size_t length = std::strlen(text);
    std::vector<std::uint8_t> bytes(length);
    // Text cut off by the end of the file gives a short count and does not match.
    return read(offset, bytes.data(), length) == length &&
           std::memcmp(bytes.data(), text, length) == 0;
}

} // namespace platform::sound
