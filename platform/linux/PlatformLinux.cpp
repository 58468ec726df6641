#include "platform/linux/PlatformLinux.h"

#include <climits>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace platform::linuxos {

std::string PlatformLinux::moduleFileName() const
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "AmbrixPrj";
    const std::string full(path, static_cast<std::size_t>(n));
    return full.substr(full.find_last_of('/') + 1);
}

void PlatformLinux::reportFatal(std::string_view message)
{
    std::fprintf(stderr, "%s: %.*s\n", moduleFileName().c_str(), static_cast<int>(message.size()),
                 message.data());
}

} // namespace platform::linuxos
