/*
 * Serves reads from one block of the file and calls the descriptor only when that block is used up
 * or a seek leaves it. read() and seek() both rely on filePos_ to place the block in the file, so
 * nothing else may move the descriptor's offset. The two callbacks forward to them through the
 * handle.
 */
#include "BufferedReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform::mpeg {

namespace {

constexpr std::size_t kBufferBytes = 64 * 1024;

ssize_t readRetrying(int fd, void* out, std::size_t size)
{
    ssize_t n = 0;
    do {
        n = ::read(fd, out, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

BufferedReader::BufferedReader(int fd) : fd_(fd), buffer_(kBufferBytes), filePos_(::lseek(fd, 0, SEEK_CUR))
{
}

ssize_t BufferedReader::read(void* out, std::size_t size)
{
    if (begin_ == end_) {
        // A request as large as the buffer goes straight to the descriptor.
        unsigned char* into = size >= buffer_.size() ? static_cast<unsigned char*>(out) : buffer_.data();
        const ssize_t n = readRetrying(fd_, into, into == buffer_.data() ? buffer_.size() : size);
        if (n <= 0)
            return n;
        filePos_ += n;
        if (into != buffer_.data()) {
            // The old block no longer ends at filePos_; emptied, it makes seek() take filePos_
            // itself as the current position.
            begin_ = end_ = 0;
            return n;
        }
        begin_ = 0;
        end_ = static_cast<std::size_t>(n);
    }
    // May give less than asked: 100 bytes wanted with 10 unread returns 10, and the next call
    // reads on.
    const std::size_t count = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, count);
    begin_ += count;
    return static_cast<ssize_t>(count);
}

off_t BufferedReader::seek(off_t offset, int whence)
{
    const off_t bufferStart = filePos_ - static_cast<off_t>(end_);
    off_t target = 0;
    switch (whence) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        // Counts from the caller's position, not the descriptor's, which is ahead by the unread
        // bytes.
        target = bufferStart + static_cast<off_t>(begin_) + offset;
        break;
    default: {
        const off_t at = ::lseek(fd_, offset, whence);
        if (at < 0)
            return at;
        filePos_ = at;
        begin_ = end_ = 0;
        return at;
    }
    }
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    // A target equal to filePos_ is kept too: begin_ then meets end_, and the next read() goes to
    // the descriptor.
    if (target >= bufferStart && target <= filePos_) {
        begin_ = static_cast<std::size_t>(target - bufferStart);
        return target;
    }
    const off_t at = ::lseek(fd_, target, SEEK_SET);
    if (at < 0)
        return at;
    filePos_ = at;
    begin_ = end_ = 0;
    return at;
}

ssize_t BufferedReader::readCallback(void* self, void* out, std::size_t size)
{
    return static_cast<BufferedReader*>(self)->read(out, size);
}

off_t BufferedReader::seekCallback(void* self, off_t offset, int whence)
{
    return static_cast<BufferedReader*>(self)->seek(offset, whence);
}

} // namespace platform::mpeg
