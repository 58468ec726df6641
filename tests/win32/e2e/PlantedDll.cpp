// A DLL planted beside the program under the name of one that Windows provides (built as
// winmm.dll and as mciqtz32.dll, the MCI driver that opens MPEG files): were it ever loaded in
// place of Windows' own, its DllMain leaves a file named after it beside it, <dll>.loaded, which
// the end-to-end script looks for. It exports what a program or MCI asks of the real one, so that
// a loader that takes it goes on to run it.
#if defined(AMBRIX_PLANTED_WINMM)
#define _WINMM_ // the header's functions are this DLL's own here, not imported
#endif
#include "platform/win32/WindowsApi.h"

#include <string>

extern "C" {

#if defined(AMBRIX_PLANTED_WINMM)
__declspec(dllexport) MCIERROR WINAPI mciSendCommandA(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR)
{
    return MCIERR_UNRECOGNIZED_COMMAND;
}

__declspec(dllexport) BOOL WINAPI mciGetErrorStringA(MCIERROR, LPSTR text, UINT length)
{
    if (text != nullptr && length > 0)
        text[0] = '\0';
    return FALSE;
}
#else
__declspec(dllexport) LRESULT WINAPI DriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM)
{
    return 0; // refuses every message, opening first
}
#endif

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size())
        return TRUE;
    path.resize(length);
    const HANDLE marker = CreateFileW((path + L".loaded").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE)
        CloseHandle(marker);
    return TRUE;
}

} // extern "C"
