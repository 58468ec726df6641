/*
 * Forwards desktop actions to the window's event receiver until the window's destruction clears
 * the pointer, after which they do nothing.
 */
#include "platform/sim/SimWindow.h"

namespace platform::sim {

void SimWindowRecord::focus()
{
    if (events != nullptr && shown)
        events->focusEntered();
}

void SimWindowRecord::requestClose()
{
    if (events != nullptr)
        events->closeRequested();
}

SimWindow::~SimWindow()
{
    record_->destroyed = true;
    record_->shown = false;
    record_->events = nullptr;
}

} // namespace platform::sim
