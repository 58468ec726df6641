#include "platform/win32/MessageWindowWin32.h"

#include "platform/win32/Win32Error.h"
#include "platform/win32/WindowClassWin32.h"

namespace platform::win32 {

MessageWindowWin32::MessageWindowWin32(CallbackFailureSink& sink, Handler handler)
    : sink_(sink), handler_(std::move(handler))
{
    static const char* const className = registerWindowClass("AmbrixMessageWindow", &windowProc);
    hwnd_ = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                            GetModuleHandleA(nullptr), this);
    if (hwnd_ == nullptr)
        throwLastError("cannot create a message window");
}

MessageWindowWin32::~MessageWindowWin32()
{
    // Detach first: the messages DestroyWindow sends must not reach a half-destroyed object.
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
}

LRESULT CALLBACK MessageWindowWin32::windowProc(HWND hwnd, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    MessageWindowWin32* self = windowObject<MessageWindowWin32>(hwnd, message, lParam);
    if (self == nullptr || message == WM_NCCREATE || message == WM_NCDESTROY)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    // A handler may destroy this window (a media notice whose handler closes the device), so
    // it runs from a copy, and nothing of `self` is touched afterwards.
    CallbackFailureSink& sink = self->sink_;
    const Handler handler = self->handler_;
    const std::optional<LRESULT> result = guardCallback(
        sink, std::optional<LRESULT>(0), [&] { return handler(message, wParam, lParam); });
    return result ? *result : DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace platform::win32
