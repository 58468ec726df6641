/*
 * Registers a window class with the arrow cursor for this module, tolerating repeated calls.
 */
#include "platform/win32/WindowClassWin32.h"

#include "platform/win32/Win32Error.h"

namespace platform::win32 {

const char* registerWindowClass(const char* name, WNDPROC procedure, HICON icon)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    // A name already registered counts as success; the class keeps the procedure and icon it has.
    if (RegisterClassExA(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throwLastError(std::string("cannot register the window class ") + name);
    return name;
}

} // namespace platform::win32
