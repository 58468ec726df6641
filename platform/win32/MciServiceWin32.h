#pragma once

#include "platform/MediaService.h"
#include "platform/win32/CallbackGuard.h"
#include "platform/win32/MciElementCheckWin32.h"
#include "platform/win32/MciThreadWin32.h"
#include "platform/win32/MessageWindowWin32.h"

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::win32 {

// The media service over the Windows multimedia control interface (winmm's mciSendCommand).
// Results are MCI's own error codes, passed on unchanged; errorText() asks mciGetErrorStringA.
//
// open sends MCI_OPEN with MCI_OPEN_ELEMENT | MCI_WAIT and no device type, so MCI picks the
// device by the file's extension, then sets the time format to milliseconds. MCI_OPEN waits as
// long as the device takes and offers no way to bound it, so every command is sent from a thread
// of the service's own (MciThreadWin32; a device answers only the thread that opened it): each
// call waits for its command for at most 5 s, less when the program is being closed, and fails
// with kMciNotResponding past that ("The sound system is not responding."); later calls fail at
// once with it until the stuck command has returned, and a device opened late is closed again.
//
// An element that MCI would fail on, as far as the program can tell by itself (missing, a
// folder, locked by another process, unreadable, empty: see MciElementCheckWin32), is not sent
// to MCI at all: open gives the MCI error the case stands for. Nor is a file MCI has just
// refused, unchanged since (the same file, size and time of writing), asked about again within
// 30 s: open gives MCI's error again. (Wine's MCI keeps some memory for each failed open of a
// file it cannot decode, and the program asks every tick while the box is up.)
//
// Every open device has a message-only window of its own as the callback of its plays, and
// MM_MCINOTIFY is matched to a play by that window, not by the device id in lParam (MCI reuses
// ids; Wine's MPEG device even reports 0). A device's window goes with its close, so a notice
// MCI posts during or after a close is never delivered. Each MCI_PLAY with MCI_NOTIFY gets one
// notice; they arrive in the order of the plays, so a device keeps its handlers in that order.
// A play that a later play or seekToStart replaced reports Superseded, whatever MCI says (the
// devices differ: Wine's MPEG device says Aborted). Wine's MPEG device also reports position 0
// once a play has reached the end; position() reports the length there, as Windows does.
class MciServiceWin32 final : public MediaService {
public:
    static constexpr std::chrono::milliseconds kCommandBound{5000};
    // A close is not waited for longer: the device is gone all the same, and MCI closes it in
    // its own time (or, while another command is stuck, once that one has returned).
    static constexpr std::chrono::milliseconds kCloseBound{500};
    // How long MCI's refusal of an unchanged file stands before MCI is asked again.
    static constexpr std::chrono::milliseconds kRefusalStands{30000};
    static constexpr std::size_t kRefusalsKept = 16; // elements whose refusal is kept

    explicit MciServiceWin32(CallbackFailureSink& sink);
    // With `sender` in place of mciSendCommandA for every command, and another bound on each.
    MciServiceWin32(CallbackFailureSink& sink, MciSend sender,
                    std::chrono::milliseconds commandBound);
    ~MciServiceWin32() override; // closes every device still open
    MciServiceWin32(const MciServiceWin32&) = delete;
    MciServiceWin32& operator=(const MciServiceWin32&) = delete;

    MediaResult<MediaDevice> open(const std::string& element, bool shareable) override;
    MediaError play(MediaDevice device, NoticeHandler notice) override;
    MediaError close(MediaDevice device) override;
    MediaResult<std::uint32_t> length(MediaDevice device) override;
    MediaResult<std::uint32_t> position(MediaDevice device) override;
    MediaResult<MediaMode> mode(MediaDevice device) override;
    MediaError seekToStart(MediaDevice device) override;
    std::optional<std::string> errorText(MediaError error) const override;

private:
    struct Pending {
        NoticeHandler handler;
        bool replaced = false;
    };
    struct Device {
        unsigned mciId = 0;
        std::unique_ptr<MessageWindowWin32> window; // the callback of its plays
        std::deque<Pending> pending; // plays whose notice has not come, oldest first
        bool playedToEnd = false;
    };

    Device* find(MediaDevice device);
    MediaResult<std::uint32_t> status(const Device& device, std::uint32_t item);
    // Sends a command whose parameters are copied for the sending thread, and back once answered.
    template <class Parameters>
    MediaError send(unsigned device, UINT command, DWORD flags, Parameters& parameters);
    // Closes what could not be closed while another command was stuck; those still not, stay.
    void closeUnclosed();
    void onNotice(MediaDevice device, WPARAM flags);

    CallbackFailureSink& sink_;
    MciThreadWin32 mci_;
    std::vector<unsigned> unclosed_; // MCI ids whose close never reached MCI

    // MCI's last refusal of each element that passed the check (the program has two), and of
    // which file.
    struct Refusal {
        MciElementIdentity identity;
        MediaError error = kMediaOk;
        DWORD askedAt = 0; // GetTickCount()
    };
    std::map<std::string, Refusal> refused_;
    std::map<MediaDevice, Device> devices_;
    MediaDevice nextId_ = 1;
};

} // namespace platform::win32
