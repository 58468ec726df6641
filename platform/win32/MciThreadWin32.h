#pragma once

#include "platform/MediaService.h"
#include "platform/win32/WindowsApi.h"

#include <chrono>
#include <functional>
#include <memory>

namespace platform::win32 {

// How the service reaches MCI: mciSendCommandA, or a stand-in in a test.
using MciSend = MCIERROR(WINAPI*)(MCIDEVICEID, UINT, DWORD_PTR, DWORD_PTR);

// The error of an open that MCI did not answer in time, the service's own: outside MCI's codes
// (and those of its drivers, whose high word is a device id).
inline constexpr MediaError kMciNotResponding = 0xA0000001u;

// The thread every MCI command is sent from, so that the loop's thread waits for one only as
// long as it chooses. MCI_OPEN waits as long as the device takes and offers no way to bound it:
// under Wine it waits for a sound server that is stopped, and it never returns for some WAV
// content (a few mu-law samples, three 24-bit channels). A device answers commands only from the
// thread that opened it (others get MCIERR_INVALID_DEVICE_NAME), so every command goes there.
//
// send() has the thread run a command and waits for its answer for at most `bound`, or until a
// close of one of the loop thread's windows (WM_CLOSE, SC_CLOSE) or WM_QUIT is waiting in its
// queue; it dispatches nothing meanwhile. A command that was not waited for to its end fails
// with kMciNotResponding; when it completes later, the thread calls its `late` with what it
// gave (an open's device is closed there). Until then every command fails at once with
// kMciNotResponding, so that a stuck device costs one wait, not one a tick.
//
// Made and used on one thread, the loop's. Its destruction does not wait for a command under
// way: that one completes, late, on its own (or ends with the process).
class MciThreadWin32 {
public:
    struct Result {
        MediaError error = kMediaOk;
        MCIDEVICEID device = 0; // an open's
        bool unsent = false; // failed at once: the command never reached MCI
    };
    using Command = std::function<Result(MciSend send)>;
    using Late = std::function<void(MciSend send, const Result& result)>;

    MciThreadWin32(MciSend sender, std::chrono::milliseconds bound);
    ~MciThreadWin32();
    MciThreadWin32(const MciThreadWin32&) = delete;
    MciThreadWin32& operator=(const MciThreadWin32&) = delete;

    Result send(Command command, Late late = {});
    // The same with a bound of its own, shorter than the thread's.
    Result send(std::chrono::milliseconds bound, Command command, Late late = {});

private:
    struct Shared;
    static DWORD WINAPI serve(void* shared);
    bool started();

    std::shared_ptr<Shared> shared_;
    DWORD bound_;
    HANDLE thread_ = nullptr;
};

} // namespace platform::win32
