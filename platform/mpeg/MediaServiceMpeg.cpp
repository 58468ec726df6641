/*
 * Plays each open device through a decoder and a playback stream on one shared server connection.
 * Calls look the device up by id on the loop thread and take the mainloop lock around stream work.
 * Playback events arrive on the libpulse thread and are posted to the loop, where the device's
 * play number decides whether its handler still runs.
 */
#include "MediaServiceMpeg.h"

#include "Decoder.h"
#include "MpegErrors.h"
#include "PulseContext.h"
#include "PulseMainloop.h"
#include "PulsePlayback.h"

#include <chrono>
#include <utility>

namespace platform {

using namespace mpeg;

namespace {

// Open and close wait at most this long for the sound server.
constexpr auto kOpenTimeout = std::chrono::seconds(3);
constexpr auto kCloseTimeout = std::chrono::seconds(2);
constexpr auto kQueryTimeout = std::chrono::milliseconds(500);

} // namespace

MediaServiceMpeg::MediaServiceMpeg(EventLoop& loop)
    : loop_(loop), devices_(std::make_shared<Devices>())
{
}

MediaServiceMpeg::~MediaServiceMpeg()
{
    // The playbacks go before the context, and both under the lock. The lock is released at the
    // end of this block, before the mainloop itself is destroyed. One deadline covers all devices,
    // so three that hang share two seconds instead of taking six.
    if (pulse_) {
        PulseMainloop::Lock lock(*pulse_);
        const auto deadline = PulseClock::now() + kCloseTimeout;
        for (auto& [id, d] : devices_->open) {
            d.playback->close(deadline);
            d.playback.reset();
        }
        context_.reset();
    }
    pulse_.reset();
    devices_->open.clear();
}

MediaServiceMpeg::Device* MediaServiceMpeg::find(MediaDevice device)
{
    auto it = devices_->open.find(device);
    return it == devices_->open.end() ? nullptr : &it->second;
}

// Runs on the libpulse thread or the loop thread, so it touches no device: the lookup waits until
// the loop runs the lambda. A notice is dropped if the device is closed or its play number has
// moved on. If play 1 ends and play() is called before its notice arrives, the device is at 2 and
// the notice for 1 is ignored.
void MediaServiceMpeg::postNotice(MediaDevice device, std::uint64_t play, MediaNotice notice)
{
    loop_.post([weak = std::weak_ptr<Devices>(devices_), device, play, notice] {
        const auto devices = weak.lock();
        if (!devices)
            return;
        auto it = devices->open.find(device);
        if (it == devices->open.end() || it->second.play != play || !it->second.notice)
            return;
        // Taken out of the device first: the handler may call play() or close() on this same
        // device, which would replace or destroy a handler still stored there.
        const NoticeHandler handler = std::exchange(it->second.notice, nullptr);
        handler(notice);
    });
}

// Posted, not called, so the old handler never runs inside the play() or seekToStart() that
// displaced it. It stays silent if the device is closed before the loop gets there.
void MediaServiceMpeg::supersede(MediaDevice device, Device& d)
{
    if (!d.notice)
        return;
    loop_.post([weak = std::weak_ptr<Devices>(devices_), device, handler = std::exchange(d.notice, nullptr)] {
        const auto devices = weak.lock();
        if (devices && devices->open.contains(device))
            handler(MediaNotice::Superseded);
    });
}

MediaError MediaServiceMpeg::startPulse()
{
    if (pulse_)
        return kMediaOk;
    pulse_ = PulseMainloop::create();
    if (!pulse_)
        return kOutOfResources;
    context_ = std::make_unique<PulseContext>(*pulse_);
    return kMediaOk;
}

MediaResult<MediaDevice> MediaServiceMpeg::open(const std::string& element, bool)
{
    // The file is opened first, so a bad one fails without starting the libpulse thread.
    std::unique_ptr<Decoder> decoder;
    if (const MediaError error = openDecoder(element, decoder); error != kMediaOk)
        return {error, 0};
    if (const MediaError error = startPulse(); error != kMediaOk)
        return {error, 0};

    const MediaDevice id = nextDevice_;
    // One deadline for both connections: if the server takes one second to answer, the stream has
    // two left.
    const auto deadline = PulseClock::now() + kOpenTimeout;
    PulseMainloop::Lock lock(*pulse_);
    if (const MediaError error = context_->connect(deadline); error != kMediaOk)
        return {error, 0};
    // On the libpulse thread, with its lock held: post() only queues the notice for the loop,
    // it never blocks nor runs anything there.
    auto listener = [this, id](PulsePlayback::Event event, std::uint64_t play) {
        const MediaNotice notice = event == PulsePlayback::Event::Ended ? MediaNotice::Successful
                                                                       : MediaNotice::Failure;
        postNotice(id, play, notice);
    };
    // Declared after the lock, so a failed connect destroys the playback while the lock is still
    // held.
    auto playback = std::make_unique<PulsePlayback>(*pulse_, std::move(decoder), std::move(listener));
    if (const MediaError error = playback->connect(context_->get(), deadline); error != kMediaOk)
        return {error, 0};
    devices_->open[id].playback = std::move(playback);
    ++nextDevice_;
    return {kMediaOk, id};
}

MediaError MediaServiceMpeg::play(MediaDevice device, NoticeHandler notice)
{
    Device* d = find(device);
    if (d == nullptr)
        return kInvalidDevice;
    supersede(device, *d);
    // A new number makes notices still queued for the earlier play stale.
    const std::uint64_t play = ++d->play;
    PulsePlayback::PlayResult result;
    {
        PulseMainloop::Lock lock(*pulse_);
        result = d->playback->play(play);
    }
    switch (result) {
    case PulsePlayback::PlayResult::Lost:
        return kSoundServerLost;
    case PulsePlayback::PlayResult::AtEnd:
        d->notice = std::move(notice);
        // Nothing is left to play, so no event will come from the stream; the completion is posted
        // here and arrives after play() has returned.
        postNotice(device, play, MediaNotice::Successful);
        return kMediaOk;
    case PulsePlayback::PlayResult::Started:
        // Storing this after unlocking is in time even if the play has already ended: its notice
        // waits in the loop's queue until this call returns.
        d->notice = std::move(notice);
        return kMediaOk;
    }
    return kMediaOk;
}

MediaError MediaServiceMpeg::close(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return kInvalidDevice;
    {
        PulseMainloop::Lock lock(*pulse_);
        d->playback->close(PulseClock::now() + kCloseTimeout);
        d->playback.reset();
    }
    devices_->open.erase(device);
    return kMediaOk;
}

MediaResult<std::uint32_t> MediaServiceMpeg::length(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    return {kMediaOk, d->playback->lengthMillis()};
}

MediaResult<std::uint32_t> MediaServiceMpeg::position(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    PulseMainloop::Lock lock(*pulse_);
    return {kMediaOk, d->playback->positionMillis(PulseClock::now() + kQueryTimeout)};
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
    // Without a new number, an end already queued could complete the next play.
    ++d->play;
    PulseMainloop::Lock lock(*pulse_);
    d->playback->rewind(PulseClock::now() + kCloseTimeout);
    return kMediaOk;
}

std::optional<std::string> MediaServiceMpeg::errorText(MediaError error) const
{
    return mpegErrorText(error);
}

} // namespace platform
