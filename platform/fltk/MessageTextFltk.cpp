/*
 * Wraps the text once, at construction, and keeps the lines for draw() to paint from the top down.
 * Both select the label font first, so the widths measured for wrapping match the drawn ones.
 */
#include "platform/fltk/MessageTextFltk.h"

#include <FL/fl_draw.H>

#include <algorithm>
#include <sstream>

namespace platform::fltk {

namespace {

int widthOf(const std::string& s)
{
    // Rounds to the nearest pixel: 41.5 gives 42.
    return static_cast<int>(fl_width(s.c_str(), static_cast<int>(s.size())) + 0.5);
}

// Greedy word wrap at spaces; a word wider than the line stays whole on a line of its own.
std::vector<std::string> wrap(const std::string& text, int maxWidth)
{
    std::vector<std::string> lines;
    std::istringstream paragraphs(text);
    std::string paragraph;
    while (std::getline(paragraphs, paragraph)) {
        std::istringstream words(paragraph);
        std::string word;
        std::string line;
        while (words >> word) {
            const std::string longer = line.empty() ? word : line + " " + word;
            // An empty line takes any word, so an overlong first word leaves no blank line above
            // it.
            if (!line.empty() && widthOf(longer) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = longer;
            }
        }
        // A blank paragraph adds an empty line here, which keeps its height in the box.
        lines.push_back(line);
    }
    // Empty text still gets the height of one line.
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace

MessageTextFltk::MessageTextFltk(int x, int y, const std::string& text, int maxWidth)
    : Fl_Widget(x, y, 1, 1)
{
    copy_label(text.c_str());
    labeltype(FL_NO_LABEL);
    // Must come before wrap(), which measures in the current font.
    fl_font(labelfont(), labelsize());
    lines_ = wrap(text, maxWidth);
    int width = 1;
    for (const auto& line : lines_)
        width = std::max(width, widthOf(line));
    size(width, static_cast<int>(lines_.size()) * fl_height());
}

void MessageTextFltk::draw()
{
    fl_font(labelfont(), labelsize());
    fl_color(labelcolor());
    const int height = fl_height();
    int baseline = y() + height - fl_descent();
    for (const auto& line : lines_) {
        fl_draw(line.c_str(), static_cast<int>(line.size()), x(), baseline);
        baseline += height;
    }
}

} // namespace platform::fltk
