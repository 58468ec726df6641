#include "platform/sound/common/WorkerThread.h"

#include <algorithm>
#include <memory>
#include <pthread.h>
#include <utility>

namespace platform::sound {

namespace {

// How long the destructor waits for a task under way before it leaves the thread to itself.
constexpr auto kEndTimeout = std::chrono::milliseconds(200);
constexpr std::size_t kStackBytes = 512 * 1024;

} // namespace

WorkerThread::WorkerThread(std::string name) : state_(std::make_shared<State>())
{
    // A small stack: what runs here decodes into heap buffers, and a process under a tight
    // address-space limit (ulimit -v) needs its room for the sound server's memory pool.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackBytes);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto held = std::make_unique<std::shared_ptr<State>>(state_);
    pthread_t thread{};
    const auto entry = [](void* arg) -> void* {
        const std::unique_ptr<std::shared_ptr<State>> state(
            static_cast<std::shared_ptr<State>*>(arg));
        serve(*state);
        return nullptr;
    };
    if (pthread_create(&thread, &attr, entry, held.get()) == 0) {
        held.release();
        // The name shows in tools that list threads; it is cut to what the kernel keeps.
        name.resize(std::min<std::size_t>(name.size(), 15));
        pthread_setname_np(thread, name.c_str());
    } else {
        state_->ended = true;
    }
    pthread_attr_destroy(&attr);
}

bool WorkerThread::started() const
{
    const std::lock_guard lock(state_->mutex);
    return !state_->ended || state_->stop;
}

WorkerThread::~WorkerThread()
{
    std::unique_lock lock(state_->mutex);
    state_->stop = true;
    state_->wake.notify_all();
    state_->wake.wait_for(lock, kEndTimeout, [this] { return state_->ended; });
}

void WorkerThread::post(Task task)
{
    const std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    state_->wake.notify_all();
}

void WorkerThread::serve(const std::shared_ptr<State>& state)
{
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stop || !state->tasks.empty(); });
        if (state->stop) {
            // Tasks not yet started are dropped there too: what they hold (files on a file
            // system that may not answer) is released on this thread, never on the caller's.
            std::deque<Task> dropped = std::exchange(state->tasks, {});
            lock.unlock();
            dropped.clear();
            lock.lock();
            break;
        }
        Task task = std::move(state->tasks.front());
        state->tasks.pop_front();
        lock.unlock();
        task();
        // What the task held is released here, outside the lock, on this thread.
        task = nullptr;
        lock.lock();
    }
    state->ended = true;
    state->wake.notify_all();
}

} // namespace platform::sound
