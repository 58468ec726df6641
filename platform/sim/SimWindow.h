#pragma once

#include "platform/Window.h"

#include <memory>

namespace platform::sim {

// What the simulated desktop knows of one window. It outlives the window, so that a test can
// look at a window after the program has destroyed it.
struct SimWindowRecord {
    WindowSpec params;
    bool shown = false;
    bool destroyed = false;
    WindowEvents* events = nullptr; // null once destroyed

    // The desktop gives the window keyboard focus (a click, the window manager, or a return
    // from another application to this window). Nothing happens to a window that is hidden or
    // destroyed.
    void focus();
    // The desktop asks the window to close (its close box, the taskbar).
    void requestClose();
};

class SimWindow final : public Window {
public:
    explicit SimWindow(std::shared_ptr<SimWindowRecord> record) : record_(std::move(record)) {}
    ~SimWindow() override;
    void show() override { record_->shown = true; }

private:
    std::shared_ptr<SimWindowRecord> record_;
};

} // namespace platform::sim
