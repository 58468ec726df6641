#pragma once

#include <FL/Fl_Widget.H>

#include <string>
#include <vector>

namespace platform::fltk {

// The text of a message box, word-wrapped to a width and drawn as it is. (FLTK's own label
// drawing takes "@" for the start of a symbol and stops at a line that begins with one.) The
// widget sizes itself to the wrapped text; its label holds the whole text.
class MessageTextFltk final : public Fl_Widget {
public:
    MessageTextFltk(int x, int y, const std::string& text, int maxWidth);

protected:
    void draw() override;

private:
    std::vector<std::string> lines_;
};

} // namespace platform::fltk
