/*
 * Opens the display, builds the loop, the router and the boxes on it, and lends them out by
 * reference; each window is given the router.
 */
#include "platform/fltk/DesktopFltk.h"

#include "platform/fltk/DisplayFltk.h"
#include "platform/fltk/EventLoopFltk.h"
#include "platform/fltk/MessageBoxServiceFltk.h"
#include "platform/fltk/WindowFltk.h"
#include "platform/fltk/XEventRouter.h"

namespace platform::fltk {

DesktopFltk::DesktopFltk()
{
    // Comes first: it throws when no display opens, before any member is made.
    openDisplayFltk();
    loop_ = std::make_unique<EventLoopFltk>();
    router_ = std::make_unique<XEventRouter>();
    boxes_ = std::make_unique<MessageBoxServiceFltk>();
    loop_->onRunEnded([this] { boxes_->takeDownAll(); });
}

DesktopFltk::~DesktopFltk()
{
    // Reverse order of construction, so the boxes go while the router and the loop still exist.
    boxes_.reset();
    router_.reset();
    loop_.reset();
}

EventLoop& DesktopFltk::loop()
{
    return *loop_;
}

void DesktopFltk::endProcessSoonAfterRun()
{
    loop_->endProcessSoonAfterRun();
}

MessageBoxService& DesktopFltk::messageBoxes()
{
    return *boxes_;
}

std::unique_ptr<Window> DesktopFltk::createWindow(const WindowSpec& params, WindowEvents& events)
{
    return std::make_unique<WindowFltk>(params, events, *router_);
}

} // namespace platform::fltk
