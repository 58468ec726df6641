#include "platform/fltk/WakeupFd.h"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::fltk {

WakeupFd::WakeupFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

WakeupFd::~WakeupFd()
{
    ::close(fd_);
}

void WakeupFd::signal() const noexcept
{
    const int saved = errno;
    const std::uint64_t one = 1;
    // Only fails when the counter is full, and then the fd is readable anyway.
    [[maybe_unused]] const ssize_t written = ::write(fd_, &one, sizeof one);
    errno = saved;
}

void WakeupFd::drain() const noexcept
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
}

} // namespace platform::fltk
