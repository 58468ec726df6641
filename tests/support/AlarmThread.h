#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace ambrix::test {

// Calls `action` once, on a thread of its own, `delay` after it is made, unless it is destroyed
// first; with Repeat::UntilDestroyed, again `delay` after each call has returned. The destructor
// waits for a call under way to end. Built on std::thread where the toolchain has it and on the
// Win32 API where it does not (MinGW's win32 thread model).
class AlarmThread {
public:
    enum class Repeat { Once, UntilDestroyed };

    AlarmThread(std::chrono::milliseconds delay, std::function<void()> action,
                Repeat repeat = Repeat::Once);
    ~AlarmThread();
    AlarmThread(const AlarmThread&) = delete;
    AlarmThread& operator=(const AlarmThread&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ambrix::test
