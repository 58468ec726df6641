#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

namespace ambrix::test {

// What this process holds, read from /proc/self and malloc: compared before and after many
// operations to show that they leak nothing.
struct ProcessCounts {
    std::size_t descriptors = 0;
    std::size_t threads = 0;
    std::int64_t residentKb = 0;
    std::int64_t heapBytes = 0; // malloc's blocks in use, mapped ones included

    static ProcessCounts now();
};

std::ostream& operator<<(std::ostream& out, const ProcessCounts& c);

// How many of this process's descriptors refer to `file` (a path to it, whose links are
// resolved in the file system first; the descriptors are read from their own links).
std::size_t descriptorsOn(const std::filesystem::path& file);

// This process's open descriptors, one "number -> what it refers to" a line: for the message
// of a check that found one too many or too few.
std::string descriptorListing();

} // namespace ambrix::test
