#pragma once

#include <FL/Fl_Window.H>

#include <functional>
#include <string>

namespace platform::fltk {

// One error box: the title as its caption, the error icon, the text and one button, "OK".
// Modal to the program's windows, and a dialog of the program's window for the window
// manager (transient for it); fixed in size, just large enough for its text, and asking to
// stand in the middle of the screen. OK, Return, Escape and the window manager's close all call
// `onDismiss` (the box does not hide itself).
class ErrorBoxFltk final : public Fl_Window {
public:
    ErrorBoxFltk(const std::string& title, const std::string& text,
                 std::function<void()> onDismiss);

    void show() override;

    // Whether another client destroyed the box's X window (FLTK then calls the window's
    // callback, so that it is dismissed like a close).
    bool xWindowGone() const { return xWindowGone_; }

private:
    static void dismiss(Fl_Widget* widget, void* self);

    std::function<void()> onDismiss_;
    bool xWindowGone_ = false;
};

} // namespace platform::fltk
