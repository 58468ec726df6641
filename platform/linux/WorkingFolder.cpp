#include "platform/linux/WorkingFolder.h"

#include <climits>
#include <string_view>

#include <unistd.h>

namespace platform::linuxos {

namespace {

constexpr std::string_view kDeleted = " (deleted)"; // what the kernel adds to a gone folder

std::string currentFolder()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/cwd", buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer
               ? std::string(buffer, static_cast<std::size_t>(n))
               : std::string();
}

} // namespace

WorkingFolder::WorkingFolder() : path_(currentFolder())
{
    if (path_.ends_with(kDeleted)) // gone already: nothing to find again
        path_.clear();
}

void WorkingFolder::findAgain() const
{
    if (path_.empty() || currentFolder() != path_ + std::string(kDeleted))
        return;
    // Fails while nothing is at the path: the process stays where it is, and finds nothing.
    [[maybe_unused]] const int changed = ::chdir(path_.c_str());
}

} // namespace platform::linuxos
