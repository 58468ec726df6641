#pragma once

#include <string>
#include <string_view>

namespace platform {

// The file name of the running executable (GetModuleFileNameA), without its directory.
std::string moduleFileNameWin32();

// The application's default title, made from the executable's file name: cut at the first
// '.', every letter after the first in lower case ("AmbrixPrj.exe" gives "Ambrixprj").
std::string defaultApplicationTitle(std::string_view moduleFileName);

} // namespace platform
