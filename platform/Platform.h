#pragma once

#include "platform/EventLoop.h"
#include "platform/MediaService.h"
#include "platform/MessageBoxService.h"
#include "platform/Resources.h"
#include "platform/Window.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// Everything the component layer needs from an operating system, in one place. A backend
// builds one of these; the tests build the simulated one.
class Platform {
public:
    virtual ~Platform() = default;

    virtual EventLoop& loop() = 0;
    virtual MessageBoxService& messageBoxes() = 0;
    virtual MediaService& media() = 0;
    virtual const Resources& resources() const = 0;

    // Creates a hidden top-level window that reports to `events` until it is destroyed.
    virtual std::unique_ptr<Window> createWindow(const WindowSpec& params,
                                                 WindowEvents& events) = 0;

    // The file name of the running executable, without its directory.
    virtual std::string moduleFileName() const = 0;

    // Tells the user that the program cannot start (the loop is not running, so no error box
    // of the layer's can be shown): standard error on Linux, a message box on Windows.
    virtual void reportFatal(std::string_view message) = 0;
};

// The backend this executable was built for. Throws std::runtime_error, naming what is
// missing, when the desktop cannot be reached (for example no display).
std::unique_ptr<Platform> createNativePlatform();

} // namespace platform
