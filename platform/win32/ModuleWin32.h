#pragma once

#include <string>

namespace platform {

// The file name of the running executable (GetModuleFileNameA), without its directory.
std::string moduleFileNameWin32();

} // namespace platform
