#pragma once

#include "EventLoop.h"

#include <cstdint>
#include <memory>

namespace platform::fltk {

class TimerQueueFltk;

// A timer started on the FLTK loop; destroying it stops it. It may outlive the loop (it then
// has nothing left to stop).
class TimerFltk final : public Timer {
public:
    TimerFltk(std::weak_ptr<TimerQueueFltk> queue, std::uint64_t id)
        : queue_(std::move(queue)), id_(id)
    {
    }
    ~TimerFltk() override;
    TimerFltk(const TimerFltk&) = delete;
    TimerFltk& operator=(const TimerFltk&) = delete;

private:
    std::weak_ptr<TimerQueueFltk> queue_;
    std::uint64_t id_;
};

} // namespace platform::fltk
