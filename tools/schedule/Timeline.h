#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace schedule {

// A stretch during which a track is heard: from tick `from` to tick `to` (the tick that
// silenced it, or the end of the run).
struct Span {
    std::int64_t from = 0;
    std::int64_t to = 0;
};

struct Track {
    std::string file;
    std::vector<Span> spans;
};

// Which track is heard when, between tick 0 and tick `lastTick`.
struct Timeline {
    std::int64_t lastTick = 0;
    std::vector<Track> tracks;
};

// A hand-over: where one track's sound gives way to the other's, as an overlap (both heard)
// or a gap (neither heard), from tick `from` to tick `to`.
struct HandOver {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool overlap = false;
};

std::vector<HandOver> handOvers(const Timeline& timeline);

} // namespace schedule
