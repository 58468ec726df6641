#pragma once

#include <string_view>

namespace platform::sound {

// Whether the element's extension (after the last dot of its last path component) names an
// MPEG audio device: mp1, mp2, mp3 or mpa, in any letter case.
bool hasMpegExtension(std::string_view element);

} // namespace platform::sound
