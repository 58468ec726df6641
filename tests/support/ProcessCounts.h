#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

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

} // namespace ambrix::test
