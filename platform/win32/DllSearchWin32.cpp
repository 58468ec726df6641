#include "platform/win32/DllSearchWin32.h"

#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

void restrictDllSearchToSystem()
{
    // Looked up rather than imported: an import the loader cannot resolve would stop the program
    // from starting at all on a Windows without it. kernel32 is always loaded, so finding it
    // loads nothing.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return;
    const auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
    if (set != nullptr)
        set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

} // namespace platform::win32
