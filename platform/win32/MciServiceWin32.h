#pragma once

#include "platform/MediaService.h"
#include "platform/win32/CallbackGuard.h"
#include "platform/win32/MessageWindowWin32.h"

#include <deque>
#include <map>
#include <memory>

namespace platform::win32 {

// The media service over the Windows multimedia control interface (winmm's mciSendCommand).
// Results are MCI's own error codes, passed on unchanged; errorText() asks mciGetErrorStringA.
//
// open sends MCI_OPEN with MCI_OPEN_ELEMENT | MCI_WAIT and no device type, so MCI picks the
// device by the file's extension, then sets the time format to milliseconds. MCI_OPEN waits as
// long as the device takes: MCI offers no way to bound it. An element that names no file there
// (from the current directory, as the device resolves it) is not opened at all: open gives
// MCIERR_FILE_NOT_FOUND, as Windows' MCI does for it.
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
    explicit MciServiceWin32(CallbackFailureSink& sink);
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
        std::deque<Pending> pending;                // plays whose notice has not come, oldest first
        bool playedToEnd = false;
    };

    Device* find(MediaDevice device);
    MediaResult<std::uint32_t> status(const Device& device, std::uint32_t item);
    void onNotice(MediaDevice device, WPARAM flags);

    CallbackFailureSink& sink_;
    std::map<MediaDevice, Device> devices_;
    MediaDevice nextId_ = 1;
};

} // namespace platform::win32
