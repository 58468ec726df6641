#pragma once

#include "platform/fltk/WakeupFd.h"

#include <deque>
#include <functional>
#include <mutex>

namespace platform::fltk {

// The tasks posted onto the loop: push() from any thread, runPending() on the loop's thread.
class PostQueue {
public:
    using Task = std::function<void()>;

    explicit PostQueue(const WakeupFd& wakeup) : wakeup_(wakeup) {}

    void push(Task task);
    // Runs, in order, the tasks that were queued when it was called; those they post wait for
    // the next call, so that a task that posts itself does not starve the loop.
    void runPending();

private:
    const WakeupFd& wakeup_;
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

} // namespace platform::fltk
