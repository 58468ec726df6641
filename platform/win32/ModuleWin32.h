#pragma once

#include <string>

namespace platform::win32 {

// The file name of the running executable (GetModuleFileNameA), without its directory.
std::string moduleFileNameWin32();

} // namespace platform::win32
