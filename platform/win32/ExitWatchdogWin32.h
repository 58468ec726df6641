#pragma once

#include "platform/win32/WindowsApi.h"

#include <chrono>
#include <string>

namespace platform::win32 {

// Ends the process when its ending takes too long. Once armed, a thread of its own waits for
// disarm() (or the destruction) for at most `bound`; past it, it writes `message` to standard
// error and terminates the process with status 1, without waiting for anything of its own
// (a sound device that does not answer is left to the system).
//
// Closing can wait without bound in the system's sound stack: Wine's MCI close stops the
// device's stream through winepulse, which waits on a PulseAudio server that does not answer
// (stopped, or hung) until it answers again.
//
// Made, armed and disarmed on one thread.
class ExitWatchdogWin32 {
public:
    ExitWatchdogWin32(std::chrono::milliseconds bound, std::string message);
    ~ExitWatchdogWin32(); // disarms
    ExitWatchdogWin32(const ExitWatchdogWin32&) = delete;
    ExitWatchdogWin32& operator=(const ExitWatchdogWin32&) = delete;

    // Starts the count, unless it runs already. Should the system refuse the thread, there is
    // no bound: the process ends when its ending is done, as it would without one.
    void arm() noexcept;
    void disarm() noexcept;

private:
    static DWORD WINAPI watch(void* self);

    DWORD bound_;
    std::string message_;
    HANDLE disarmed_ = nullptr; // manual-reset: set while no count runs
    HANDLE thread_ = nullptr;
};

} // namespace platform::win32
