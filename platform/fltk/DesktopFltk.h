#pragma once

#include "platform/EventLoop.h"
#include "platform/MessageBoxService.h"
#include "platform/Window.h"

#include <memory>

namespace platform::fltk {

class EventLoopFltk;
class MessageBoxServiceFltk;
class XEventRouter;

// The Linux desktop under FLTK 1.3 and X11: the event loop, the error boxes and the windows.
// One at a time in a process; its windows and timers go before it. The X connection itself
// stays open until the process ends (FLTK cannot move to another display), so a later
// DesktopFltk uses the same one.
//
// An X server that goes away ends the process with status 1 after a message on standard error
// that names the display; X protocol errors are reported there and the program goes on.
class DesktopFltk {
public:
    // Opens the display ($DISPLAY); throws std::runtime_error naming it when there is none
    // ("no display: DISPLAY is not set") or it cannot be opened ("cannot open display :99").
    DesktopFltk();
    ~DesktopFltk();
    DesktopFltk(const DesktopFltk&) = delete;
    DesktopFltk& operator=(const DesktopFltk&) = delete;

    EventLoop& loop();
    MessageBoxService& messageBoxes();
    // The end of the loop's run is the end of the process: see
    // EventLoopFltk::endProcessSoonAfterRun().
    void endProcessSoonAfterRun();
    // A hidden top-level window; throws std::runtime_error when params.icon cannot be decoded.
    std::unique_ptr<Window> createWindow(const WindowSpec& params, WindowEvents& events);

private:
    std::unique_ptr<EventLoopFltk> loop_;
    std::unique_ptr<XEventRouter> router_;
    std::unique_ptr<MessageBoxServiceFltk> boxes_;
};

} // namespace platform::fltk
