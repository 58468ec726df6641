/*
 * Waits on a condition variable in a separate thread and runs the action when the delay passes
 * without a cancel. The destructor sets the flag under the mutex, notifies and joins, so the state
 * the thread refers to outlives it.
 */
#include "tests/support/AlarmThread.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace ambrix::test {

struct AlarmThread::State {
    std::mutex mutex;
    std::condition_variable cancelled;
    bool cancel = false; // guarded by mutex
    std::thread thread;
};

AlarmThread::AlarmThread(std::chrono::milliseconds delay, std::function<void()> action,
                         Repeat repeat)
    : state_(std::make_unique<State>())
{
    State& state = *state_;
    state.thread = std::thread([&state, delay, repeat, action = std::move(action)] {
        do {
            {
                std::unique_lock lock(state.mutex);
                // The predicate also catches a cancel set while the action ran, when no wait was
                // there to be notified.
                if (state.cancelled.wait_for(lock, delay, [&] { return state.cancel; }))
                    return;
            }
            action();
        } while (repeat == Repeat::UntilDestroyed);
    });
}

AlarmThread::~AlarmThread()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->cancel = true;
    }
    state_->cancelled.notify_one();
    state_->thread.join();
}

} // namespace ambrix::test
