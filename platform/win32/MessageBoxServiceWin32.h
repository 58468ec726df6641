#pragma once

#include "platform/MessageBoxService.h"
#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

class EventLoopWin32;

// MessageBoxA with OK and the error icon, owned by the application window (or by the box last
// active over it, so that boxes stack, each modal over the one below). It returns only once
// the box is dismissed; meanwhile the box's own modal loop goes on dispatching the loop's timers
// and tasks. A box taken down because the loop quits does not call `dismissed`.
class MessageBoxServiceWin32 final : public MessageBoxService {
public:
    MessageBoxServiceWin32(const EventLoopWin32& loop, HWND owner) : loop_(loop), owner_(owner) {}

    void showError(const std::string& title, const std::string& text,
                   std::function<void()> dismissed) override;

private:
    const EventLoopWin32& loop_;
    HWND owner_;
};

} // namespace platform::win32
