#pragma once

#include "platform/EventLoop.h"
#include "platform/MediaService.h"
#include "platform/linux/WorkingFolder.h"
#include "platform/sound/service/SoundModule.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform::sound {
class WorkerThread;
}

namespace platform::linuxos {

// The media service of ambrix-sound.so, loaded on a thread of its own from the moment this is
// made (after the desktop, so after the program's first X request): the sound libraries then
// load while the window comes up instead of before it. The service is made on the loop's
// thread by the first open(), which waits for the module within its own bound; until then no
// device is open. The module stays loaded for the rest of the process, as a library named by
// the executable would.
//
// An open that finds the module still loading when its bound runs out fails with a code of the
// module's own ("still loading"); only a load that has failed gives "cannot be loaded", after a
// line on standard error naming what failed. When no thread can be started to load it, that is
// said on standard error and the open fails for want of resources; the next open tries again.
// A bare name is opened in the folder the program was started in, found again by its path if
// it has been deleted and made again.
class MediaServiceModule final : public MediaService {
public:
    explicit MediaServiceModule(EventLoop& loop);
    ~MediaServiceModule() override;
    MediaServiceModule(const MediaServiceModule&) = delete;
    MediaServiceModule& operator=(const MediaServiceModule&) = delete;

    MediaResult<MediaDevice> open(const std::string& element, bool shareable) override;
    MediaError play(MediaDevice device, NoticeHandler notice) override;
    MediaError close(MediaDevice device) override;
    MediaResult<std::uint32_t> length(MediaDevice device) override;
    MediaResult<std::uint32_t> position(MediaDevice device) override;
    MediaResult<MediaMode> mode(MediaDevice device) override;
    MediaError seekToStart(MediaDevice device) override;
    std::optional<std::string> errorText(MediaError error) const override;

private:
    // What the loading thread leaves: whether it is done, and the module's entry point (null
    // if the module could not be loaded).
    struct Load {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        sound::SoundModuleEntry entry = nullptr;
    };

    // Makes the service once the module is loaded, waiting for that until `deadline`.
    MediaError make(std::chrono::steady_clock::time_point deadline);
    // Starts the loading thread; false when it cannot be started.
    bool startLoading();

    EventLoop& loop_;
    const WorkingFolder folder_;
    std::shared_ptr<Load> load_; // null until a loading thread has started
    bool loaderFailed_ = false; // the last try to start one failed (and has been said)
    std::unique_ptr<sound::WorkerThread> loader_; // until the service is made
    std::unique_ptr<MediaService> service_;
};

} // namespace platform::linuxos
