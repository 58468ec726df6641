#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform::sound {

// One thread of the service's own that runs tasks in the order they were given. A task may
// block for as long as a file system takes; whoever gave it never waits on it without a bound.
// The thread is started by the constructor and ended by the destructor, which waits for a task
// under way only briefly: a thread stuck in a task that does not return is left to end by
// itself (it holds what it needs), so that the service can go away all the same.
class WorkerThread {
public:
    using Task = std::function<void()>;

    explicit WorkerThread(std::string name);
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the thread could not be made: tasks given to it are never run.
    bool started() const;
    void post(Task task);

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        std::deque<Task> tasks;
        bool stop = false;
        bool ended = false; // the thread has left its loop
    };
    static void serve(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

} // namespace platform::sound
