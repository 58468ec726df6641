#include "tools/schedule/Timeline.h"

#include <algorithm>

namespace schedule {

namespace {

// Every boundary of a span, start or end, of either track, in tick order.
struct Edge {
    std::int64_t tick;
    std::size_t track;
    bool starts;
};

} // namespace

std::vector<HandOver> handOvers(const Timeline& timeline)
{
    std::vector<Edge> edges;
    for (std::size_t t = 0; t < timeline.tracks.size(); ++t) {
        for (const Span& s : timeline.tracks[t].spans) {
            edges.push_back({s.from, t, true});
            if (s.to < timeline.lastTick)
                edges.push_back({s.to, t, false});
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.tick < b.tick; });

    // A hand-over is a start of one track next to an end of the other: start before end is an
    // overlap, end before start a gap.
    std::vector<HandOver> result;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const Edge& a = edges[i];
        const Edge& b = edges[i + 1];
        if (a.track != b.track && a.starts != b.starts && a.tick > 0) {
            result.push_back({a.tick, b.tick, a.starts});
            ++i;
        }
    }
    return result;
}

} // namespace schedule
