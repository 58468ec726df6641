#include "platform/win32/MessageBoxServiceWin32.h"

#include "platform/win32/EventLoopWin32.h"

namespace platform::win32 {

void MessageBoxServiceWin32::showError(const std::string& title, const std::string& text,
                                       std::function<void()> dismissed)
{
    // Owned by the window last active among the application's: the application window, or a
    // box that is up, so that a new box is modal over it; the owner is disabled while it is up.
    MessageBoxA(GetLastActivePopup(owner_), text.c_str(), title.c_str(), MB_OK | MB_ICONERROR);
    if (!loop_.quitting() && dismissed)
        dismissed();
}

} // namespace platform::win32
