#pragma once

#include "platform/MediaService.h"

#include <string>

namespace platform::sound {

// A file descriptor open for reading on a regular file; closed by the destructor.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Opens `path` without ever blocking: a FIFO, a device or a directory is refused with
    // kNotRegularFile before anything is read from it.
    static MediaError open(const std::string& path, RegularFile& out);

    int fd() const { return fd_; }

private:
    explicit RegularFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace platform::sound
