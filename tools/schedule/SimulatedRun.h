#pragma once

#include "tools/schedule/Timeline.h"

#include <cstdint>

namespace schedule {

// Runs the real program on the simulated platform, both soundtracks present and longer than
// their time open, from start to half-way after tick `lastTick`, and reads off which track is
// heard in each tick's second.
Timeline simulatedRun(std::int64_t lastTick);

} // namespace schedule
