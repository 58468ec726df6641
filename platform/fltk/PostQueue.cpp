/*
 * Tasks are queued under the mutex and the loop is woken after its release; runPending() then
 * takes them out one at a time.
 */
#include "platform/fltk/PostQueue.h"

#include <utility>

namespace platform::fltk {

void PostQueue::push(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wakeup_.signal();
}

void PostQueue::runPending()
{
    std::size_t count = 0;
    {
        std::lock_guard lock(mutex_);
        count = tasks_.size();
    }
    for (; count > 0; --count) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        try {
            // Runs with the mutex released, so a task may itself call push().
            task();
        } catch (...) {
            wakeup_.signal(); // the tasks behind it run on the next round
            throw;
        }
    }
}

} // namespace platform::fltk
