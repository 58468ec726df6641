#pragma once

#include "WindowsApi.h"

namespace platform {

// Registers a window class of this module once per process (later calls find it registered)
// and returns its name. Throws std::runtime_error when the system refuses.
const char* registerWindowClass(const char* name, WNDPROC procedure, HICON icon = nullptr);

// The object a window was created for (its CREATESTRUCT parameter), kept in the window's user
// data from WM_NCCREATE on; null before that and after WM_NCDESTROY.
template <class T>
T* windowObject(HWND hwnd, UINT message, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* object = reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_NCDESTROY)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    return object;
}

} // namespace platform
