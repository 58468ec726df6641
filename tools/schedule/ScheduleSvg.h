#pragma once

#include "tools/schedule/Timeline.h"

#include <string>

namespace schedule {

// The timeline as an SVG picture: one horizontal bar per track, a tick axis, and each
// hand-over marked and labelled with its ticks. The same timeline gives the same bytes.
std::string scheduleSvg(const Timeline& timeline);

} // namespace schedule
