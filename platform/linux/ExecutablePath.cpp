/*
 * Finds the running program through the proc file system.
 */
#include "platform/linux/ExecutablePath.h"

#include <climits>
#include <unistd.h>

namespace platform::linuxos {

std::optional<std::string> executablePath()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return std::nullopt;
    // readlink() writes no terminating zero, so the returned length sets the string's end.
    return std::string(path, static_cast<std::size_t>(n));
}

} // namespace platform::linuxos
