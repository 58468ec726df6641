#pragma once

#include "platform/MessageBoxService.h"

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace platform::fltk {

class ErrorBoxFltk;

// Error boxes on the FLTK desktop. show() returns at once and leaves the box up: the loop
// goes on with timers and posted tasks, while FLTK's modality keeps input from the program's
// other windows. A new box stacks on the ones up. `dismissed` runs once the box is gone.
// When the font libraries cannot be loaded (see FontLibraries.h), no box is drawn: the text
// goes to standard error and `dismissed` runs before show() returns.
class MessageBoxServiceFltk final : public MessageBoxService {
public:
    MessageBoxServiceFltk();
    ~MessageBoxServiceFltk() override;
    MessageBoxServiceFltk(const MessageBoxServiceFltk&) = delete;
    MessageBoxServiceFltk& operator=(const MessageBoxServiceFltk&) = delete;

    void showError(const std::string& title, const std::string& text,
                   std::function<void()> dismissed) override;

    // Takes down every box still up, without calling its `dismissed` (the loop has quit).
    void takeDownAll();

private:
    struct OpenBox {
        std::unique_ptr<ErrorBoxFltk> box;
        std::function<void()> dismissed;
    };

    void dismiss(std::list<OpenBox>::iterator which);

    std::list<OpenBox> open_;
    std::string lastUndrawn_; // the last line written for a box that could not be drawn
};

} // namespace platform::fltk
