#pragma once

#include <optional>
#include <string>

namespace platform::fltk {

// The font libraries the toolkit draws text with, loaded (with every function of theirs that it
// calls) if they are not yet: nothing once they are, else what stands in the way ("cannot load
// the font libraries: libXft.so.2: ... Too many open files"). A failed load leaves nothing
// behind and is tried again by the next call. Where the toolkit is linked against them, they
// are always there. Call it on the loop's thread before anything draws text.
std::optional<std::string> loadFontLibraries();

} // namespace platform::fltk
