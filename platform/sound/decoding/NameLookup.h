#pragma once

#include <string>

namespace platform::sound {

// The path to open for a name given in any letter case, as Windows finds files. Each component
// that does not exist as written is looked up in its folder among the entries whose names equal
// it ignoring ASCII letter case: the first of them in byte order is taken. Components that
// exist as written are kept, so an exact name always wins. Where a component matches nothing,
// the path is returned as it was (and opening it reports that it is not found).
std::string findIgnoringCase(const std::string& path);

} // namespace platform::sound
