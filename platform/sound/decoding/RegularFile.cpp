/*
 * Opens a path as a descriptor known to be a regular file, and translates errno into media errors.
 * The descriptor sits in a local RegularFile until the checks have passed, so an early return
 * closes it and leaves the caller's object untouched.
 */
#include "platform/sound/decoding/RegularFile.h"

#include "platform/sound/common/MpegErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform::sound {

namespace {

MediaError fromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return kFileNotFound;
    case EACCES:
    case EPERM:
        return kAccessDenied;
    case ENXIO: // a socket, or a device without its driver
    case ENODEV:
        return kNotRegularFile;
    case EMFILE:
    case ENFILE:
        return kTooManyFiles;
    case ENOMEM:
        return kOutOfResources;
    default:
        return kReadFailed;
    }
}

} // namespace

RegularFile::~RegularFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    // Without this test, moving an object onto itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

MediaError RegularFile::open(const std::string& path, RegularFile& out)
{
    if (path.empty())
        return kFileNotFound;
    // O_NONBLOCK: opening a FIFO without a writer, or a device, must not wait.
    RegularFile file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd_ < 0)
        return fromErrno(errno);
    struct stat st {};
    // Asked of the descriptor, not the path, so the file checked is the file read even if the name
    // is replaced meanwhile.
    if (::fstat(file.fd_, &st) != 0)
        return fromErrno(errno);
    if (!S_ISREG(st.st_mode))
        return kNotRegularFile;
    // The flag was needed for opening only; the other status flags are kept.
    const int flags = ::fcntl(file.fd_, F_GETFL);
    if (flags < 0 || ::fcntl(file.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fromErrno(errno);
    out = std::move(file);
    return kMediaOk;
}

} // namespace platform::sound
