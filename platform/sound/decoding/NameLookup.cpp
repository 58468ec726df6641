/*
 * Walks a path from left to right and replaces each component that is not there as written with a
 * matching entry of the folder found so far. Folders are listed only for missing components, so a
 * path that exists as given costs a single lstat.
 */
#include "platform/sound/decoding/NameLookup.h"

#include <dirent.h>
#include <optional>
#include <sys/stat.h>

namespace platform::sound {

namespace {

bool equalIgnoringAsciiCase(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        auto lower = [](unsigned char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
        };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return i == a.size() && b[i] == '\0';
}

// lstat does not follow links, so a dangling symbolic link counts as existing and its name is
// kept.
bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` whose name equals `name` ignoring case, first in byte order.
std::optional<std::string> findInFolder(const std::string& folder, const std::string& name)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = ::readdir(dir)) {
        // readdir promises no order, so the smallest name is kept: for "a.MP3" in a folder with
        // "a.mp3" and "A.mp3", the result is "A.mp3" whichever comes first.
        if (equalIgnoringAsciiCase(name, entry->d_name) && (!best || entry->d_name < *best))
            best = entry->d_name;
    }
    ::closedir(dir);
    return best;
}

} // namespace

std::string findIgnoringCase(const std::string& path)
{
    if (path.empty() || exists(path))
        return path;
    std::string found = path.front() == '/' ? "/" : "";
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string name = path.substr(at, slash - at);
        at = slash + 1;
        if (name.empty())
            continue;
        // Empty or ending in a slash at this point, so a name can be appended directly. Empty
        // means a relative path, looked up in the current folder.
        const std::string folder = found;
        std::string candidate = folder + name;
        if (name != "." && name != ".." && !exists(candidate)) {
            const auto match = findInFolder(folder, name);
            if (!match)
                return path;
            candidate = folder + *match;
        }
        found = candidate;
        if (slash < path.size())
            found += '/';
    }
    return found;
}

} // namespace platform::sound
