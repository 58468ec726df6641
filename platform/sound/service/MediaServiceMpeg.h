#pragma once

#include "platform/EventLoop.h"
#include "platform/MediaService.h"
#include "platform/WeaklyShared.h"

#include <cstdint>
#include <map>
#include <memory>

namespace platform::sound {

class DecodeAhead;
class DecodeThread;
class PulseContext;
class PulseMainloop;
class PulsePlayback;
class WorkerThread;
struct OpenJob;

// The Linux media service: MPEG audio files (.mp1, .mp2, .mp3, .mpa) decoded by libmpg123 and
// played on the PulseAudio (or PipeWire) server through libpulse. Each open() is a device of
// its own: `shareable` changes nothing.
//
// Threads, all of the service's own and started by the first open: one opens files (the file
// work of open(), which the caller waits for under a bound), one decodes ahead for every
// device, and libpulse's event thread talks to the server. The caller's thread never reads a
// file and never waits on the server beyond the bounds of open() and close(); the libpulse
// lock is never held across a file read. Completion notices reach the loop through
// EventLoop::post(), straight from the libpulse thread.
class MediaServiceMpeg final : public MediaService {
public:
    explicit MediaServiceMpeg(EventLoop& loop);
    ~MediaServiceMpeg() override;
    MediaServiceMpeg(const MediaServiceMpeg&) = delete;
    MediaServiceMpeg& operator=(const MediaServiceMpeg&) = delete;

    MediaResult<MediaDevice> open(const std::string& element, bool shareable) override;
    MediaError play(MediaDevice device, NoticeHandler notice) override;
    MediaError close(MediaDevice device) override;
    MediaResult<std::uint32_t> length(MediaDevice device) override;
    MediaResult<std::uint32_t> position(MediaDevice device) override;
    MediaResult<MediaMode> mode(MediaDevice device) override;
    MediaError seekToStart(MediaDevice device) override;
    std::optional<std::string> errorText(MediaError error) const override;

private:
    struct Device {
        std::unique_ptr<PulsePlayback> playback;
        std::shared_ptr<DecodeAhead> ahead;
        NoticeHandler notice; // of the play() under way, until it is delivered
        std::uint64_t play = 0; // which play() that is
    };
    // The open devices, on the loop thread only. Notices on their way to the loop hold it
    // weakly, so that one arriving after the service is gone finds nothing.
    struct Devices {
        std::map<MediaDevice, Device> open;
    };

    Device* find(MediaDevice device);
    void postNotice(MediaDevice device, std::uint64_t play, MediaNotice notice);
    void supersede(MediaDevice device, Device& d);
    MediaError start();
    MediaError openFile(const std::string& element, std::chrono::steady_clock::time_point deadline,
                        std::shared_ptr<DecodeAhead>& ahead);

    EventLoop& loop_;
    WeaklyShared<Devices> devices_;
    std::unique_ptr<WorkerThread> opener_;
    std::unique_ptr<DecodeThread> decode_;
    std::unique_ptr<PulseMainloop> pulse_;
    std::unique_ptr<PulseContext> context_;
    std::shared_ptr<OpenJob> stuckOpen_; // an open given up on whose file work goes on
    MediaDevice nextDevice_ = 1;
};

} // namespace platform::sound
