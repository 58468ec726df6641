#pragma once

#include <functional>
#include <string>

namespace platform {

// A modal error box: a title, a text, the error icon and one button, "OK".
//
// The box is modal to the program's windows, yet the event loop goes on dispatching timers and
// posted tasks while it is up. show() may return at once, leaving the box up (a desktop with
// asynchronous boxes, the simulation), or only once the box is dismissed (a desktop whose boxes
// run a nested loop); either way `dismissed` is called exactly once, on the loop's thread, after
// the box has gone. Boxes shown while others are up stack on top of them. A box still up when
// the loop quits is taken down without calling `dismissed`.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual void showError(const std::string& title, const std::string& text,
                           std::function<void()> dismissed) = 0;
};

} // namespace platform
