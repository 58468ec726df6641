#include "platform/linux/StandardStreams.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace platform::linuxos {

void openClosedStandardStreams()
{
    for (int stream = 0; stream <= 2; ++stream) {
        if (::fcntl(stream, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor, which is this one: the lower ones are open.
        const int fd = ::open("/dev/null", O_RDWR);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "/dev/null");
        if (fd != stream) {
            ::dup2(fd, stream);
            ::close(fd);
        }
    }
}

} // namespace platform::linuxos
