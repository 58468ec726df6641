#pragma once

#include <cstddef>
#include <sys/types.h>
#include <vector>

namespace platform::mpeg {

// A file descriptor read through a buffer of its own, for libmpg123. Left to its own reader,
// libmpg123 makes a read() for each frame header and another for each frame body, so scanning
// a long file at open costs a million system calls for 200 MB; through this buffer, a few
// thousand. Reads still go to the descriptor, never a mapping. Does not own the descriptor.
class BufferedReader {
public:
    explicit BufferedReader(int fd);

    // As read(2) and lseek(2) on the descriptor: -1 with errno set on failure.
    ssize_t read(void* out, std::size_t size);
    off_t seek(off_t offset, int whence);

    // For mpg123_replace_reader_handle(); the handle is the BufferedReader.
    static ssize_t readCallback(void* self, void* out, std::size_t size);
    static off_t seekCallback(void* self, off_t offset, int whence);

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t begin_ = 0; // the unread bytes are buffer_[begin_, end_)
    std::size_t end_ = 0;
    off_t filePos_ = 0;     // the descriptor's offset: just past buffer_[end_ - 1]
};

} // namespace platform::mpeg
