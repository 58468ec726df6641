/*
 * Keeps boxes and their callbacks in two vectors that share an index, so both must grow together.
 */
#include "platform/sim/SimMessageBoxes.h"

#include <algorithm>

namespace platform::sim {

void SimMessageBoxes::showError(const std::string& title, const std::string& text,
                                std::function<void()> dismissed)
{
    boxes_.push_back({title, text, clock_.now(), true});
    dismissed_.push_back(std::move(dismissed));
}

int SimMessageBoxes::upCount() const
{
    return static_cast<int>(
        std::count_if(boxes_.begin(), boxes_.end(), [](const Box& b) { return b.up; }));
}

void SimMessageBoxes::dismiss(std::size_t index)
{
    Box& box = boxes_.at(index);
    if (!box.up)
        return;
    box.up = false;
    // The box is marked down and its callback moved out first, because the callback may show
    // another box and reallocate both vectors.
    std::function<void()> done = std::move(dismissed_.at(index));
    if (done)
        done();
}

void SimMessageBoxes::dismissAll()
{
    // The size is read again each pass, so boxes shown by callbacks are dismissed too.
    for (std::size_t i = 0; i < boxes_.size(); ++i)
        dismiss(i);
}

} // namespace platform::sim
