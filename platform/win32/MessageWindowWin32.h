#pragma once

#include "platform/win32/CallbackGuard.h"
#include "platform/win32/WindowsApi.h"

#include <functional>
#include <optional>

namespace platform::win32 {

// A hidden message-only window: a target for posted messages, timers and MCI notices on the
// thread that creates it. Destroying the object destroys the window; messages still queued for
// it are never handled.
class MessageWindowWin32 {
public:
    // Handles one message; nullopt leaves it to the default window procedure.
    using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM, LPARAM)>;

    MessageWindowWin32(CallbackFailureSink& sink, Handler handler);
    ~MessageWindowWin32();
    MessageWindowWin32(const MessageWindowWin32&) = delete;
    MessageWindowWin32& operator=(const MessageWindowWin32&) = delete;

    HWND handle() const { return hwnd_; }

private:
    static LRESULT CALLBACK windowProc(HWND, UINT, WPARAM, LPARAM);

    CallbackFailureSink& sink_;
    Handler handler_;
    HWND hwnd_ = nullptr;
};

} // namespace platform::win32
