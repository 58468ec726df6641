#include "platform/win32/ModuleWin32.h"

#include "platform/win32/Win32Error.h"
#include "platform/win32/WindowsApi.h"

#include <vector>

namespace platform::win32 {

std::string moduleFileNameWin32()
{
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throwLastError("cannot read the executable's file name");
        if (length < path.size()) {
            const std::string full(path.data(), length);
            const std::size_t slash = full.find_last_of("\\/");
            return slash == std::string::npos ? full : full.substr(slash + 1);
        }
        path.resize(path.size() * 2); // truncated
    }
}

} // namespace platform::win32
