#include "platform/sound/pulse/PulsePlayback.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/decoding/DecodeAhead.h"
#include "platform/sound/pulse/DescriptorHeadroom.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace platform::sound {

namespace {

// The server holds two and a half seconds of the stream and lets the sink mix all but two
// requests' worth of them ahead (PulseAudio's rule for a stream that does not ask it to adjust):
// with requests of a quarter of a second the sink runs at two seconds, the most a null sink (and
// by default an ALSA sink) allows, as it does for paplay's stream, and mixes once every two
// seconds. Each mix leaves two seconds missing, asked for at once and answered in one go from
// what is decoded ahead (as much as the server holds): one request and one write every two
// seconds. Against requests of a second (the sink at one second) that halves the server's
// wake-ups (bench/README.md); more held saved no more and delayed the first sound, and the half
// second left in the server after each mix is what a late answer has. With exactly two
// requests' worth held, the sink would run at its smallest latency and wake the server
// thousands of times a second.
// The bench builds other sizes to compare with: -DAMBRIX_PULSE_BUFFER_MS=... and
// -DAMBRIX_PULSE_REQUEST_MS=... in CMAKE_CXX_FLAGS.
#ifndef AMBRIX_PULSE_BUFFER_MS
#define AMBRIX_PULSE_BUFFER_MS 2500
#endif
#ifndef AMBRIX_PULSE_REQUEST_MS
#define AMBRIX_PULSE_REQUEST_MS 250
#endif
constexpr pa_usec_t kBufferUsec = AMBRIX_PULSE_BUFFER_MS * PA_USEC_PER_MSEC;
constexpr pa_usec_t kRequestUsec = AMBRIX_PULSE_REQUEST_MS * PA_USEC_PER_MSEC;

} // namespace

PulsePlayback::PulsePlayback(PulseMainloop& loop, PulseContext& context,
                             std::shared_ptr<DecodeAhead> ahead, std::string name,
                             Listener listener)
    : loop_(loop),
      context_(context),
      ahead_(std::move(ahead)),
      name_(std::move(name)),
      listener_(std::move(listener)),
      refill_(loop.api(), [this] { retryFill(); }),
      clock_(ahead_->rate(), ahead_->lengthFrames())
{
    context_.attach(this);
}

PulsePlayback::~PulsePlayback()
{
    context_.detach(this);
    releaseStream();
}

void PulsePlayback::releaseStream()
{
    cancel(drain_);
    cancel(flush_);
    cancel(timing_);
    refill_.stop();
    if (stream_ == nullptr)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_event_callback(stream_, nullptr, nullptr);
    if (streamState_ != Stream::Closed && ready())
        pa_stream_disconnect(stream_);
    context_.abandon(std::exchange(stream_, nullptr));
}

std::uint32_t PulsePlayback::lengthMillis() const
{
    return ahead_->lengthMillis();
}

bool PulsePlayback::ready() const
{
    return stream_ != nullptr && pa_stream_get_state(stream_) == PA_STREAM_READY;
}

std::uint64_t PulsePlayback::writtenFrames() const
{
    return baseFrame_ + written_ / ahead_->frameBytes();
}

std::uint64_t PulsePlayback::estimatedFrame() const
{
    return clock_.estimate(writtenFrames());
}

void PulsePlayback::startClock()
{
    clock_.start();
}

void PulsePlayback::stop()
{
    if (phase_ == Phase::Playing)
        phase_ = Phase::Stopped;
}

std::optional<std::uint64_t> PulsePlayback::playedFrame() const
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (!ready() || pa_stream_get_latency(stream_, &latency, &negative) != 0)
        return std::nullopt;
    // What has been played is what was written less what is still queued.
    const std::uint64_t frames = writtenFrames();
    const std::uint64_t queued = negative != 0 ? 0 : latency * ahead_->rate() / PA_USEC_PER_SEC;
    return frames > queued ? frames - queued : baseFrame_;
}

MediaError PulsePlayback::makeStream(pa_context* context)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = ahead_->rate();
    format.channels = ahead_->channels();
    if (pa_sample_spec_valid(&format) == 0)
        return kUnsupportedStream;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, name_.c_str());
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
    stream_ = pa_stream_new_with_proplist(context, name_.c_str(), &format, nullptr, properties);
    pa_proplist_free(properties);
    if (stream_ == nullptr)
        return pa_context_errno(context) == PA_ERR_NOTSUPPORTED ? kUnsupportedStream
                                                                : kStreamRefused;
    streamState_ = Stream::Creating;
    policy_.newStream();
    written_ = 0;
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);
    pa_stream_set_event_callback(stream_, onEvent, this);

    pa_buffer_attr attr{};
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &format));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &format));
    // Start (and restart after an underrun) once what the sink mixes at a time is queued: two
    // seconds, less than is decoded ahead when the stream is made, so that the first sound
    // waits for nothing more.
    attr.prebuf = attr.tlength - 2 * attr.minreq;
    attr.fragsize = std::numeric_limits<std::uint32_t>::max();
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_START_CORKED, nullptr,
                                   nullptr) < 0)
        return kStreamRefused;
    return kMediaOk;
}

MediaError PulsePlayback::connect(PulseClock::time_point deadline)
{
    if (const MediaError error = makeStream(context_.get()); error != kMediaOk)
        return error;
    const bool settled = loop_.waitUntil(deadline, [this] {
        return stream_ == nullptr || pa_stream_get_state(stream_) != PA_STREAM_CREATING;
    });
    if (!settled) {
        context_.markUnresponsive();
        return kServerNotResponding;
    }
    if (ready())
        return kMediaOk;
    if (descriptorsRunOut())
        return kTooManyFiles;
    return context_.state() == PulseContext::State::Ready ? kStreamRefused : kNoSoundServer;
}

void PulsePlayback::serverReady(pa_context* context)
{
    if (streamState_ != Stream::Lost)
        return;
    if (makeStream(context) != kMediaOk) {
        releaseStream();
        streamState_ = Stream::Lost;
        if (playing())
            listener_(Event::Failed, play_);
        stop();
    }
}

void PulsePlayback::lose()
{
    if (streamState_ == Stream::Lost)
        return;
    clock_.hold(estimatedFrame());
    releaseStream();
    streamState_ = Stream::Lost;
    if (phase_ != Phase::Ended) {
        // What the server held is gone with it: the new stream starts where the sound stopped.
        baseFrame_ = clock_.held();
        written_ = 0;
        ahead_->restart(clock_.held());
    }
}

PulsePlayback::PlayResult PulsePlayback::play(std::uint64_t play)
{
    if (phase_ == Phase::Ended)
        return PlayResult::AtEnd;
    play_ = play;
    if (phase_ != Phase::Playing) {
        phase_ = Phase::Playing;
        if (ready() && !policy_.held()) {
            startClock();
            cork(false);
        }
    }
    return PlayResult::Started;
}

void PulsePlayback::rewind()
{
    cancel(drain_);
    cancel(timing_);
    phase_ = Phase::Stopped;
    clock_.hold(0);
    baseFrame_ = 0;
    written_ = 0;
    ahead_->restart(0);
    if (!ready())
        return;
    cork(true);
    cancel(flush_);
    // Until the flush is done, requests are left alone: what they would get now would follow
    // the old data. onFlushed() fills the buffer from the start of the file.
    flush_ = pa_stream_flush(stream_, onFlushed, this);
    if (flush_ == nullptr)
        fill(pa_stream_writable_size(stream_));
}

bool PulsePlayback::close(PulseClock::time_point deadline)
{
    silence();
    if (!ready() || streamState_ == Stream::Closed)
        return true;
    if (pa_stream_disconnect(stream_) < 0)
        return true;
    streamState_ = Stream::Closed;
    // Bounded: a server that has stopped answering is not waited for.
    return loop_.waitUntil(deadline,
                           [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
}

void PulsePlayback::silence()
{
    if (closing())
        return;
    streamState_ = Stream::Closing;
    stop();
    cancel(drain_);
    cancel(flush_);
    cancel(timing_);
    refill_.stop();
    if (!ready())
        return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    // Dropped, not drained: corked so that the sink takes back what it has mixed ahead, and
    // flushed.
    cork(true);
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(op);
}

std::uint32_t PulsePlayback::positionMillis(PulseClock::time_point deadline)
{
    if (phase_ == Phase::Ended)
        return lengthMillis();
    // A device that is not playing stands where its clock holds it (the start, after an open
    // or a rewind): the server's account of a corked stream whose flush may not have reached
    // it yet is no better, and can be a few milliseconds on.
    if (phase_ == Phase::Stopped)
        return static_cast<std::uint32_t>(clock_.held() * 1000 / ahead_->rate());
    const auto estimate = [this] {
        return static_cast<std::uint32_t>(estimatedFrame() * 1000 / ahead_->rate());
    };
    if (!ready() || PulseClock::now() >= deadline)
        return estimate();
    if (timing_ == nullptr)
        timing_ = pa_stream_update_timing_info(stream_, onTiming, this);
    if (timing_ != nullptr && !loop_.waitUntil(deadline, [this] {
            return timing_ == nullptr || !ready() || phase_ == Phase::Ended;
        })) {
        context_.markUnresponsive();
        return estimate();
    }
    if (phase_ == Phase::Ended)
        return lengthMillis();
    const std::optional<std::uint64_t> played = playedFrame();
    if (!played)
        return estimate();
    const std::uint64_t millis = *played * 1000 / ahead_->rate();
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(millis, lengthMillis()));
}

void PulsePlayback::fill(std::size_t bytes)
{
    if (bytes == static_cast<std::size_t>(-1) || !ready())
        return;
    std::size_t left = bytes;
    while (left > 0) {
        void* data = nullptr;
        std::size_t size = left;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr || size == 0)
            return;
        const std::size_t got = ahead_->take(data, size);
        if (got == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        if (pa_stream_write(stream_, data, got, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        written_ += got;
        left -= std::min(got, left);
    }
    if (ahead_->drained()) {
        // The end of the file has been written: the drain completes when the server has played
        // the last sample.
        if (drain_ == nullptr && phase_ != Phase::Ended)
            drain_ = pa_stream_drain(stream_, onDrained, this);
    } else if (left > 0) {
        refill_.fellShort();
    } else {
        refill_.filled();
    }
}

void PulsePlayback::retryFill()
{
    if (flush_ == nullptr && !closing() && ready())
        fill(pa_stream_writable_size(stream_));
}

void PulsePlayback::cork(bool corked)
{
    if (pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr))
        pa_operation_unref(op);
}

void PulsePlayback::cancel(pa_operation*& op)
{
    if (op == nullptr)
        return;
    pa_operation_cancel(op);
    pa_operation_unref(op);
    op = nullptr;
}

void PulsePlayback::onState(pa_stream* stream, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    me->context_.answered();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        if (me->streamState_ == Stream::Creating)
            me->streamState_ = Stream::Established;
        if (me->playing() && !me->policy_.held()) {
            me->startClock();
            me->cork(false);
        }
    } else if (!PA_STREAM_IS_GOOD(state) && me->streamState_ == Stream::Established) {
        // With the connection still up, the server has failed this stream alone: the device
        // falls silent and says so. Otherwise it waits for the server to come back.
        const bool refused =
            pa_context_get_state(pa_stream_get_context(stream)) == PA_CONTEXT_READY;
        const bool wasPlaying = me->playing();
        me->lose();
        if (refused) {
            me->stop();
            if (wasPlaying)
                me->listener_(Event::Failed, me->play_);
        }
    }
    me->loop_.signal();
}

void PulsePlayback::onWrite(pa_stream* stream, std::size_t bytes, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    me->context_.answered();
    if (me->flush_ == nullptr && !me->closing())
        me->fill(bytes);
    // After a start the server is asked at each request how much it has played, until it has
    // played some: the clock then goes on from there (onTiming). The request that comes once a
    // second's worth has been played is one such.
    if (me->clock_.unconfirmed() && me->clock_.running() && me->timing_ == nullptr &&
        !me->closing())
        me->timing_ = pa_stream_update_timing_info(stream, onTiming, me);
}

void PulsePlayback::onDrained(pa_stream*, int success, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->drain_, nullptr));
    if (success != 0 && me->streamState_ != Stream::Lost) {
        const bool wasPlaying = me->playing();
        me->phase_ = Phase::Ended;
        me->clock_.hold(me->ahead_->lengthFrames());
        me->cork(true);
        if (wasPlaying && !me->closing())
            me->listener_(Event::Ended, me->play_);
    }
    me->loop_.signal();
}

void PulsePlayback::onFlushed(pa_stream* stream, int, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->flush_, nullptr));
    if (!me->closing())
        me->fill(pa_stream_writable_size(stream));
    me->loop_.signal();
}

void PulsePlayback::onTiming(pa_stream*, int, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->timing_, nullptr));
    if (me->clock_.running() && me->phase_ != Phase::Ended) {
        if (const std::optional<std::uint64_t> played = me->playedFrame())
            me->clock_.confirm(*played);
    }
    me->loop_.signal();
}

void PulsePlayback::onEvent(pa_stream*, const char* name, pa_proplist*, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    me->context_.answered();
    if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0)
        me->holdForPolicy(true);
    else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0)
        me->holdForPolicy(false);
    me->loop_.signal();
}

void PulsePlayback::holdForPolicy(bool held)
{
    if (closing() || !policy_.request(held))
        return;
    // Only the sound pauses: the device still plays for its user, its position held meanwhile.
    // A stream not ready yet starts (or not) once it is.
    if (!playing() || !ready())
        return;
    if (held) {
        clock_.hold(estimatedFrame());
    } else {
        startClock();
    }
    cork(held);
}

} // namespace platform::sound
