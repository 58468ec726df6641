#include "platform/sound/service/MediaServiceMpeg.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/common/WorkerThread.h"
#include "platform/sound/decoding/DecodeAhead.h"
#include "platform/sound/decoding/DecodeThread.h"
#include "platform/sound/decoding/Decoder.h"
#include "platform/sound/pulse/DescriptorHeadroom.h"
#include "platform/sound/pulse/PulseContext.h"
#include "platform/sound/pulse/PulseMainloop.h"
#include "platform/sound/pulse/PulsePlayback.h"
#include "platform/sound/service/OpenJob.h"

#include <chrono>
#include <malloc.h>
#include <string>
#include <utility>

namespace platform::sound {

namespace {

// open() waits at most this long for the file work and the server together; close() this long
// for the server to confirm that the stream has gone; position() this long for its answer.
constexpr auto kOpenTimeout = std::chrono::seconds(2);
constexpr auto kCloseTimeout = std::chrono::milliseconds(300);
constexpr auto kQueryTimeout = std::chrono::milliseconds(200);

// What a mixer shows for a device: the element's last component, the file's own name.
std::string streamName(const std::string& element)
{
    const auto slash = element.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == element.size())
        return element;
    return element.substr(slash + 1);
}

} // namespace

MediaServiceMpeg::MediaServiceMpeg(EventLoop& loop) : loop_(loop)
{
    // One malloc arena for the whole process, set before the service starts its threads: they
    // allocate little, and every further arena reserves 64 MB of address space, which under
    // an address-space limit (ulimit -v) leaves libpulse's memory pool no room.
    mallopt(M_ARENA_MAX, 1);
}

MediaServiceMpeg::~MediaServiceMpeg()
{
    if (pulse_) {
        PulseMainloop::Lock lock(*pulse_);
        const auto deadline =
            PulseClock::now() +
            (context_->unresponsive() ? PulseClock::duration::zero() : kCloseTimeout);
        // Every device falls silent before any is waited for: a server that is slow to confirm
        // the first close must not leave the others playing meanwhile.
        for (auto& [id, d] : devices_->open)
            d.playback->silence();
        for (auto& [id, d] : devices_->open) {
            d.playback->close(deadline);
            d.playback.reset();
        }
        context_.reset();
    }
    pulse_.reset();
    for (auto& [id, d] : devices_->open)
        decode_->remove(std::move(d.ahead));
    devices_->open.clear();
    decode_.reset();
    opener_.reset();
}

MediaServiceMpeg::Device* MediaServiceMpeg::find(MediaDevice device)
{
    auto it = devices_->open.find(device);
    return it == devices_->open.end() ? nullptr : &it->second;
}

void MediaServiceMpeg::postNotice(MediaDevice device, std::uint64_t play, MediaNotice notice)
{
    loop_.post([weak = devices_.watch(), device, play, notice] {
        const auto devices = weak.lock();
        if (!devices)
            return;
        auto it = devices->open.find(device);
        if (it == devices->open.end() || it->second.play != play || !it->second.notice)
            return;
        const NoticeHandler handler = std::exchange(it->second.notice, nullptr);
        handler(notice);
    });
}

void MediaServiceMpeg::supersede(MediaDevice device, Device& d)
{
    if (!d.notice)
        return;
    loop_.post([weak = devices_.watch(), device, handler = std::exchange(d.notice, nullptr)] {
        const auto devices = weak.lock();
        if (devices && devices->open.contains(device))
            handler(MediaNotice::Superseded);
    });
}

MediaError MediaServiceMpeg::start()
{
    if (pulse_)
        return kMediaOk;
    pulse_ = PulseMainloop::create();
    if (!pulse_)
        return descriptorsRunOut() ? kTooManyFiles : kOutOfResources;
    {
        PulseMainloop::Lock lock(*pulse_);
        context_ = std::make_unique<PulseContext>(*pulse_);
    }
    opener_ = std::make_unique<WorkerThread>("ambrix-open");
    decode_ = std::make_unique<DecodeThread>();
    if (!opener_->started() || !decode_->started()) {
        // Tried again by the next open.
        decode_.reset();
        opener_.reset();
        {
            PulseMainloop::Lock lock(*pulse_);
            context_.reset();
        }
        pulse_.reset();
        return kOutOfResources;
    }
    return kMediaOk;
}

MediaError MediaServiceMpeg::openFile(const std::string& element, PulseClock::time_point deadline,
                                      std::shared_ptr<DecodeAhead>& ahead)
{
    // The opener runs one open at a time: while one given up on is still stuck in the file
    // system, a later one would only queue behind it.
    if (stuckOpen_) {
        if (!stuckOpen_->isDone())
            return kFileNotResponding;
        stuckOpen_.reset();
    }
    auto job = std::make_shared<OpenJob>();
    opener_->post([job, element] { job->run(element); });
    std::unique_lock lock(job->mutex);
    if (!job->finished.wait_until(lock, deadline, [&] { return job->done; })) {
        job->abandoned = true;
        stuckOpen_ = job;
        return kFileNotResponding;
    }
    if (job->error != kMediaOk)
        return job->error;
    ahead = decode_->add(std::move(job->decoder));
    return kMediaOk;
}

MediaResult<MediaDevice> MediaServiceMpeg::open(const std::string& element, bool)
{
    const auto deadline = PulseClock::now() + kOpenTimeout;
    if (const MediaError error = start(); error != kMediaOk)
        return {error, 0};
    {
        // A server that has just failed to answer fails the open before the file is touched.
        PulseMainloop::Lock lock(*pulse_);
        if (context_->unresponsive())
            return {kServerNotResponding, 0};
    }
    std::shared_ptr<DecodeAhead> ahead;
    if (const MediaError error = openFile(element, deadline, ahead); error != kMediaOk)
        return {error, 0};

    const MediaDevice id = nextDevice_;
    // On the libpulse thread, with its lock held: post() only queues the notice for the loop,
    // it never blocks nor runs anything there.
    auto listener = [this, id](PulsePlayback::Event event, std::uint64_t play) {
        const MediaNotice notice =
            event == PulsePlayback::Event::Ended ? MediaNotice::Successful : MediaNotice::Failure;
        postNotice(id, play, notice);
    };
    MediaError error = kMediaOk;
    std::unique_ptr<PulsePlayback> playback;
    {
        PulseMainloop::Lock lock(*pulse_);
        if (context_->unresponsive())
            error = kServerNotResponding;
        else
            error = context_->connect(deadline);
        if (error == kMediaOk) {
            playback = std::make_unique<PulsePlayback>(*pulse_, *context_, ahead,
                                                       streamName(element), std::move(listener));
            error = playback->connect(deadline);
            if (error != kMediaOk)
                playback.reset();
        }
    }
    if (error != kMediaOk) {
        decode_->remove(std::move(ahead));
        return {error, 0};
    }
    Device& d = devices_->open[id];
    d.playback = std::move(playback);
    d.ahead = std::move(ahead);
    ++nextDevice_;
    return {kMediaOk, id};
}

MediaError MediaServiceMpeg::play(MediaDevice device, NoticeHandler notice)
{
    Device* d = find(device);
    if (d == nullptr)
        return kInvalidDevice;
    supersede(device, *d);
    const std::uint64_t play = ++d->play;
    PulsePlayback::PlayResult result;
    {
        PulseMainloop::Lock lock(*pulse_);
        result = d->playback->play(play);
    }
    d->notice = std::move(notice);
    if (result == PulsePlayback::PlayResult::AtEnd)
        postNotice(device, play, MediaNotice::Successful);
    return kMediaOk;
}

MediaError MediaServiceMpeg::close(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return kInvalidDevice;
    {
        PulseMainloop::Lock lock(*pulse_);
        // A server that has just failed to answer is not waited for again.
        const auto wait = context_->unresponsive() ? PulseClock::duration::zero() : kCloseTimeout;
        if (!d->playback->close(PulseClock::now() + wait))
            context_->markUnresponsive();
        d->playback.reset();
    }
    decode_->remove(std::move(d->ahead));
    devices_->open.erase(device);
    return kMediaOk;
}

MediaResult<std::uint32_t> MediaServiceMpeg::length(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    return {kMediaOk, d->ahead->lengthMillis()};
}

MediaResult<std::uint32_t> MediaServiceMpeg::position(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    PulseMainloop::Lock lock(*pulse_);
    const auto wait = context_->unresponsive() ? PulseClock::duration::zero() : kQueryTimeout;
    return {kMediaOk, d->playback->positionMillis(PulseClock::now() + wait)};
}

MediaResult<MediaMode> MediaServiceMpeg::mode(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return {kInvalidDevice, MediaMode::NotReady};
    PulseMainloop::Lock lock(*pulse_);
    return {kMediaOk, d->playback->playing() ? MediaMode::Playing : MediaMode::Stopped};
}

MediaError MediaServiceMpeg::seekToStart(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return kInvalidDevice;
    supersede(device, *d);
    ++d->play;
    PulseMainloop::Lock lock(*pulse_);
    d->playback->rewind();
    return kMediaOk;
}

std::optional<std::string> MediaServiceMpeg::errorText(MediaError error) const
{
    return mpegErrorText(error);
}

} // namespace platform::sound
