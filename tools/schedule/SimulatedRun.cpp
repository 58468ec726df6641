/*
 * Samples which tracks sound while the program runs under a simulated clock, and folds the samples
 * into spans. The callbacks, one sample per tick and the closing request, are queued before the
 * program starts, since AmbrixPrj returns only once it has ended. The samples land in `heard` by
 * reference and are read after the run has shown no failure.
 */
#include "tools/schedule/SimulatedRun.h"

#include "platform/sim/SimPlatform.h"
#include "src/AmbrixPrj.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

namespace schedule {

namespace {

constexpr std::array<const char*, 2> kFiles = {"Soundtrack.MP3", "Soundtrack1.MP3"};
constexpr platform::sim::Millis kTick = 1000;
// Longer than any stretch a track is open, so that a track sounds until it is closed.
constexpr platform::sim::Millis kFileLength = 300 * kTick;

} // namespace

Timeline simulatedRun(std::int64_t lastTick)
{
    platform::sim::SimPlatform sim;
    for (const char* file : kFiles)
        sim.sim().addFile(file, kFileLength);

    // heard[t][k]: track t sounds half-way through the second after tick k.
    std::array<std::vector<bool>, kFiles.size()> heard;
    for (auto& h : heard)
        h.assign(static_cast<std::size_t>(lastTick) + 1, false);
    for (std::int64_t k = 0; k <= lastTick; ++k) {
        sim.clock().at(k * kTick + kTick / 2, [&sim, &heard, k] {
            const auto now = sim.sim().sounding();
            for (std::size_t t = 0; t < kFiles.size(); ++t)
                heard[t][static_cast<std::size_t>(k)] =
                    std::find(now.begin(), now.end(), kFiles[t]) != now.end();
        });
    }
    // One unit after the last sample, so that tick `lastTick` is still sampled before the window
    // is asked to close.
    sim.clock().at(lastTick * kTick + kTick / 2 + 1,
                   [&sim] { sim.windows().at(0)->requestClose(); });
    if (AmbrixPrj(sim) != 0)
        throw std::runtime_error("the program ended with a failure status");
    if (!sim.boxes().all().empty())
        throw std::runtime_error("the program reported an error");

    Timeline timeline;
    timeline.lastTick = lastTick;
    for (std::size_t t = 0; t < kFiles.size(); ++t) {
        Track track{kFiles[t], {}};
        for (std::int64_t k = 0; k <= lastTick; ++k) {
            if (!heard[t][static_cast<std::size_t>(k)])
                continue;
            // With lastTick 3 and a track heard at 1, 2 and 3, k = 1 pushes {1, 2}, k = 2
            // stretches it to {1, 3}, and k = 3 leaves it there because of the cap.
            if (!track.spans.empty() && track.spans.back().to == k)
                track.spans.back().to = std::min(k + 1, lastTick);
            else
                track.spans.push_back({k, std::min(k + 1, lastTick)});
        }
        timeline.tracks.push_back(std::move(track));
    }
    return timeline;
}

} // namespace schedule
