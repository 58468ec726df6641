#pragma once

#include "platform/EventLoop.h"
#include "platform/core/TimerGrid.h"

#include <memory>

namespace platform::fltk {

// A timer started on the FLTK loop; destroying it stops it. It may outlive the loop (it then
// has nothing left to stop).
class TimerFltk final : public Timer {
public:
    TimerFltk(std::weak_ptr<core::TimerGrid> grid, core::TimerGrid::Id id)
        : grid_(std::move(grid)), id_(id)
    {
    }
    ~TimerFltk() override;
    TimerFltk(const TimerFltk&) = delete;
    TimerFltk& operator=(const TimerFltk&) = delete;

private:
    std::weak_ptr<core::TimerGrid> grid_;
    core::TimerGrid::Id id_;
};

} // namespace platform::fltk
