#pragma once

#include "platform/EventLoop.h"
#include "platform/win32/TimerQueueWin32.h"

#include <memory>

namespace platform::win32 {

// One timer of the loop's queue; destroying it removes it.
class TimerWin32 final : public Timer {
public:
    TimerWin32(std::weak_ptr<TimerQueueWin32> queue, TimerQueueWin32::Id id)
        : queue_(std::move(queue)), id_(id)
    {
    }
    ~TimerWin32() override
    {
        if (const auto queue = queue_.lock())
            queue->remove(id_);
    }
    TimerWin32(const TimerWin32&) = delete;
    TimerWin32& operator=(const TimerWin32&) = delete;

private:
    std::weak_ptr<TimerQueueWin32>
        queue_; // a timer may outlive its loop; it then has nothing to stop
    TimerQueueWin32::Id id_;
};

} // namespace platform::win32
