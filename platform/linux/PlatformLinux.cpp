/*
 * Takes the program's name from its executable's path and puts it before fatal messages.
 */
#include "platform/linux/PlatformLinux.h"

#include "platform/linux/ExecutablePath.h"

#include <cstdio>
#include <string>

namespace platform::linuxos {

std::string PlatformLinux::moduleFileName() const
{
    const auto path = executablePath();
    // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    return path ? path->substr(path->find_last_of('/') + 1) : "AmbrixPrj";
}

void PlatformLinux::reportFatal(std::string_view message)
{
    std::fprintf(stderr, "%s: %.*s\n", moduleFileName().c_str(), static_cast<int>(message.size()),
                 message.data());
}

} // namespace platform::linuxos
