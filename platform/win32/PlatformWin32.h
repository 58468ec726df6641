#pragma once

#include "platform/Platform.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform::win32 {

class AppWindowWin32;
class EventLoopWin32;
class MciServiceWin32;
class MessageBoxServiceWin32;
class ResourcesWin32;

// The 32-bit Windows backend: Win32 windows, the thread's message loop with SetTimer timers,
// MessageBoxA, the executable's RCDATA resources and MCI. Made and used on one thread, the
// user-interface thread; every window and timer it made is destroyed before it is.
//
// Besides the program's windows it makes the application window, which carries the taskbar
// entry with the application title (see AppWindowWin32) and owns the windows createWindow makes.
//
// Once its loop has ended, the process ends within 2 s, whatever the closing of its sound
// devices waits for (see ExitWatchdogWin32); the platform's destruction, in time, stands it down.
class PlatformWin32 final : public Platform {
public:
    // Throws std::runtime_error when the system refuses a window of the backend.
    PlatformWin32();
    ~PlatformWin32() override;
    PlatformWin32(const PlatformWin32&) = delete;
    PlatformWin32& operator=(const PlatformWin32&) = delete;

    EventLoop& loop() override;
    MessageBoxService& messageBoxes() override;
    MediaService& media() override;
    const Resources& resources() const override;
    std::unique_ptr<Window> createWindow(const WindowSpec& params, WindowEvents& events) override;
    std::string moduleFileName() const override;
    // A blocking MessageBoxA with the error icon, titled with the application title.
    void reportFatal(std::string_view message) override;

    // The title of the taskbar entry and of the fatal report: the default title made from the
    // executable's file name.
    const std::string& applicationTitle() const { return title_; }

private:
    std::string title_;
    std::unique_ptr<ResourcesWin32> resources_;
    std::unique_ptr<EventLoopWin32> loop_;
    std::unique_ptr<AppWindowWin32> app_;
    std::unique_ptr<MessageBoxServiceWin32> boxes_;
    std::unique_ptr<MciServiceWin32> media_;
};

} // namespace platform::win32
