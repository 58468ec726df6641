#pragma once

#include "EventLoop.h"
#include "MediaService.h"

#include <cstdint>
#include <map>
#include <memory>

namespace platform {

namespace mpeg {
class PulseContext;
class PulseMainloop;
class PulsePlayback;
} // namespace mpeg

// The Linux media service: MPEG audio files (.mp1, .mp2, .mp3, .mpa) decoded by libmpg123 and
// played on the PulseAudio (or PipeWire) server through libpulse. One server connection and one
// libpulse thread, started by the first open, serve every device; completion notices reach the
// loop through EventLoop::post(), straight from the libpulse thread. Each open() is a device of
// its own: `shareable` changes nothing.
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
        std::unique_ptr<mpeg::PulsePlayback> playback;
        NoticeHandler notice;  // of the play() under way, until it is delivered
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
    MediaError startPulse();

    EventLoop& loop_;
    std::shared_ptr<Devices> devices_;
    std::unique_ptr<mpeg::PulseMainloop> pulse_;
    std::unique_ptr<mpeg::PulseContext> context_;
    MediaDevice nextDevice_ = 1;
};

} // namespace platform
