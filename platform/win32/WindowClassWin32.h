#pragma once

#include "platform/win32/CallbackGuard.h"
#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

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

// The window procedure of a class whose every window belongs to an object of T, created with
// that object as its parameter. It keeps the window's handle in T::hwnd_ from WM_NCCREATE on
// (messages come before CreateWindowEx returns) and hands every later message but the last,
// WM_NCDESTROY, to T::handleMessage, guarded: a failure goes to T::sink_ and the message
// returns 0. Messages before the object is known, or after it has let go of its window, get
// the default procedure. T befriends this struct.
template <class T>
struct WindowProcWin32 {
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        T* self = windowObject<T>(hwnd, message, lParam);
        if (self != nullptr && message == WM_NCCREATE)
            self->hwnd_ = hwnd;
        if (self == nullptr || message == WM_NCCREATE || message == WM_NCDESTROY)
            return DefWindowProcA(hwnd, message, wParam, lParam);
        return guardCallback(self->sink_, LRESULT{0},
                             [&] { return self->handleMessage(message, wParam, lParam); });
    }
};

} // namespace platform::win32
