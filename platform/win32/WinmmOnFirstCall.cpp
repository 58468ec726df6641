// winmm, loaded on the program's first call into it rather than by the loader at start, from the
// system folder: linked into AmbrixPrj.exe alone, where it stands in for winmm's import library.
// The import slots the compiler calls through (__imp__<name>@<n>, as the headers declare winmm's
// functions dllimport) start at a resolver that loads winmm by its full path in the system
// folder, looks the function up, puts it in the slot and calls it; later calls go straight to
// winmm. A DLL named winmm.dll in the program's folder is never looked at.
#include "platform/win32/WindowsApi.h"

#include <string>

namespace {

HMODULE systemWinmm()
{
    std::wstring path(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0 || length >= path.size())
        return nullptr;
    path.resize(length);
    return LoadLibraryW((path + L"\\winmm.dll").c_str());
}

// The address of `name` in the system's winmm (loaded once; later loads only count up), or
// nullptr when winmm or the function cannot be had.
void* winmmFunction(const char* name)
{
    static const HMODULE winmm = systemWinmm();
    return winmm == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(winmm, name));
}

using SendCommand = MCIERROR(WINAPI*)(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR);
using GetErrorString = BOOL(WINAPI*)(MCIERROR, LPSTR, UINT);

MCIERROR WINAPI sendCommandFirst(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR);
BOOL WINAPI getErrorStringFirst(MCIERROR, LPSTR, UINT);

} // namespace

// The slots, named as the import library names them.
extern "C" {
extern SendCommand volatile importSendCommand asm("__imp__mciSendCommandA@16");
extern GetErrorString volatile importGetErrorString asm("__imp__mciGetErrorStringA@12");
SendCommand volatile importSendCommand = &sendCommandFirst;
GetErrorString volatile importGetErrorString = &getErrorStringFirst;
}

namespace {

MCIERROR WINAPI sendCommandFirst(MCIDEVICEID device, UINT command, DWORD_PTR flags,
                                 DWORD_PTR parameters)
{
    const auto real = reinterpret_cast<SendCommand>(winmmFunction("mciSendCommandA"));
    if (real == nullptr)
        return MCIERR_DEVICE_NOT_INSTALLED;
    importSendCommand = real;
    return real(device, command, flags, parameters);
}

BOOL WINAPI getErrorStringFirst(MCIERROR error, LPSTR text, UINT length)
{
    const auto real = reinterpret_cast<GetErrorString>(winmmFunction("mciGetErrorStringA"));
    if (real == nullptr)
        return FALSE;
    importGetErrorString = real;
    return real(error, text, length);
}

} // namespace
