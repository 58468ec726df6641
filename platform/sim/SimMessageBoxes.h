#pragma once

#include "platform/MessageBoxService.h"
#include "platform/sim/SimClock.h"

#include <functional>
#include <string>
#include <vector>

namespace platform::sim {

// Records every error box. A box stays up until the test dismisses it; show() returns at once,
// so the clock and the program go on while boxes are up.
class SimMessageBoxes final : public MessageBoxService {
public:
    struct Box {
        std::string title;
        std::string text;
        Millis shownAt = 0;
        bool up = true;
    };

    explicit SimMessageBoxes(const SimClock& clock) : clock_(clock) {}

    void showError(const std::string& title, const std::string& text,
                   std::function<void()> dismissed) override;

    // Every box shown, in order, up or not.
    const std::vector<Box>& all() const { return boxes_; }
    int upCount() const;
    // Presses OK on box `index` (of all()); a box already down is left alone.
    void dismiss(std::size_t index);
    void dismissAll();

private:
    const SimClock& clock_;
    std::vector<Box> boxes_;
    std::vector<std::function<void()>> dismissed_;
};

} // namespace platform::sim
