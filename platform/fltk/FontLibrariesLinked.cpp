#include "platform/fltk/FontLibraries.h"

namespace platform::fltk {

// The shared toolkit library names them: the loader has loaded them with the program.
std::optional<std::string> loadFontLibraries()
{
    return std::nullopt;
}

} // namespace platform::fltk
