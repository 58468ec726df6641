#include "PulsePlayback.h"

#include "MpegErrors.h"

#include <pulse/context.h>
#include <pulse/operation.h>
#include <pulse/stream.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace platform::mpeg {

namespace {

// The server asks for more once about one second of the stream has been played: one request a
// second while a track plays. It holds two and a half seconds: past two requests' worth, the
// rest (half a second) is what the server lets the sink mix ahead. With exactly two, the sink
// would run at its smallest latency and wake the server thousands of times a second.
constexpr pa_usec_t kBufferUsec = 5 * PA_USEC_PER_SEC / 2;
constexpr pa_usec_t kRequestUsec = PA_USEC_PER_SEC;

} // namespace

PulsePlayback::PulsePlayback(PulseMainloop& loop, std::unique_ptr<Decoder> decoder,
                             Listener listener)
    : loop_(loop), decoder_(std::move(decoder)), listener_(std::move(listener))
{
}

PulsePlayback::~PulsePlayback()
{
    cancel(drain_);
    cancel(flush_);
    cancel(timing_);
    if (stream_ == nullptr)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (!disconnected_ && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

MediaError PulsePlayback::connect(pa_context* context, PulseClock::time_point deadline)
{
    pa_sample_spec format{};
    format.format = PA_SAMPLE_S16NE;
    format.rate = decoder_->rate();
    format.channels = decoder_->channels();
    if (pa_sample_spec_valid(&format) == 0)
        return kUnsupportedStream;
    stream_ = pa_stream_new(context, "Music", &format, nullptr);
    if (stream_ == nullptr)
        return pa_context_errno(context) == PA_ERR_NOTSUPPORTED ? kUnsupportedStream : kStreamRefused;
    pa_stream_set_state_callback(stream_, onState, this);
    pa_stream_set_write_callback(stream_, onWrite, this);

    pa_buffer_attr attr{};
    attr.maxlength = std::numeric_limits<std::uint32_t>::max();
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kBufferUsec, &format));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kRequestUsec, &format));
    // Start (and restart after an underrun) only with a request's worth queued.
    attr.prebuf = attr.tlength - attr.minreq;
    attr.fragsize = std::numeric_limits<std::uint32_t>::max();
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0)
        return kStreamRefused;
    const bool settled = loop_.waitUntil(deadline, [this] {
        return pa_stream_get_state(stream_) != PA_STREAM_CREATING;
    });
    if (!settled)
        return kServerNotResponding;
    if (pa_stream_get_state(stream_) == PA_STREAM_READY)
        return kMediaOk;
    return pa_context_get_state(context) == PA_CONTEXT_READY ? kStreamRefused : kNoSoundServer;
}

PulsePlayback::PlayResult PulsePlayback::play(std::uint64_t play)
{
    if (lost_)
        return PlayResult::Lost;
    if (ended_)
        return PlayResult::AtEnd;
    play_ = play;
    if (!playing_) {
        playing_ = true;
        cork(false);
    }
    return PlayResult::Started;
}

void PulsePlayback::rewind(PulseClock::time_point deadline)
{
    cancel(drain_);
    playing_ = false;
    ended_ = false;
    decoder_->rewind();
    written_ = 0;
    lastPosition_ = 0;
    if (lost_)
        return;
    cork(true);
    cancel(flush_);
    // Until the flush is done, requests are left alone: what they would get now would follow
    // the old data. onFlushed() fills the buffer from the start of the file.
    flush_ = pa_stream_flush(stream_, onFlushed, this);
    if (flush_ == nullptr)
        fill(pa_stream_writable_size(stream_));
    else
        loop_.waitUntil(deadline, [this] { return flush_ == nullptr || lost_; });
}

void PulsePlayback::close(PulseClock::time_point deadline)
{
    closing_ = true;
    playing_ = false;
    cancel(drain_);
    cancel(flush_);
    cancel(timing_);
    if (stream_ == nullptr)
        return;
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    // Dropped, not drained: corked so that the sink takes back what it has mixed ahead,
    // flushed, and gone from the server before we return.
    cork(true);
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr))
        pa_operation_unref(op);
    if (pa_stream_disconnect(stream_) < 0)
        return;
    disconnected_ = true;
    // Bounded: a server that has stopped answering is not waited for.
    loop_.waitUntil(deadline, [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
}

std::uint32_t PulsePlayback::positionMillis(PulseClock::time_point deadline)
{
    if (ended_)
        return lengthMillis();
    if (lost_ || stream_ == nullptr)
        return lastPosition_;
    if (timing_ == nullptr)
        timing_ = pa_stream_update_timing_info(stream_, onTiming, this);
    if (timing_ != nullptr)
        loop_.waitUntil(deadline, [this] { return timing_ == nullptr || lost_ || ended_; });
    if (ended_)
        return lengthMillis();
    pa_usec_t latency = 0;
    int negative = 0;
    if (!lost_ && pa_stream_get_latency(stream_, &latency, &negative) == 0) {
        // What has been played is what was written less what is still queued.
        const std::uint64_t frames = written_ / decoder_->frameBytes();
        const std::uint64_t queued = negative != 0 ? 0 : latency * decoder_->rate() / PA_USEC_PER_SEC;
        const std::uint64_t played = frames > queued ? frames - queued : 0;
        const std::uint64_t millis = played * 1000 / decoder_->rate();
        lastPosition_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(millis, lengthMillis()));
    }
    return lastPosition_;
}

void PulsePlayback::fill(std::size_t bytes)
{
    if (bytes == static_cast<std::size_t>(-1))
        return;
    while (bytes > 0 && !decoder_->atEnd()) {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr || size == 0)
            return;
        const std::size_t got = decoder_->read(data, size);
        if (got == 0) {
            pa_stream_cancel_write(stream_);
            break;
        }
        if (pa_stream_write(stream_, data, got, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        written_ += got;
        bytes -= std::min(got, bytes);
    }
    // The end of the file is known once it has been written: the drain completes when the
    // server has played the last sample.
    if (decoder_->atEnd() && drain_ == nullptr && !ended_)
        drain_ = pa_stream_drain(stream_, onDrained, this);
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
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && !me->lost_) {
        const bool wasPlaying = me->playing();
        me->lost_ = true;
        me->playing_ = false;
        if (wasPlaying && !me->closing_)
            me->listener_(Event::Failed, me->play_);
    }
    me->loop_.signal();
}

void PulsePlayback::onWrite(pa_stream*, std::size_t bytes, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    if (me->flush_ == nullptr && !me->closing_ && !me->lost_)
        me->fill(bytes);
}

void PulsePlayback::onDrained(pa_stream*, int success, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->drain_, nullptr));
    if (success != 0 && !me->lost_) {
        const bool wasPlaying = me->playing();
        me->ended_ = true;
        me->playing_ = false;
        me->cork(true);
        if (wasPlaying && !me->closing_)
            me->listener_(Event::Ended, me->play_);
    }
    me->loop_.signal();
}

void PulsePlayback::onFlushed(pa_stream* stream, int, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->flush_, nullptr));
    if (!me->closing_ && !me->lost_)
        me->fill(pa_stream_writable_size(stream));
    me->loop_.signal();
}

void PulsePlayback::onTiming(pa_stream*, int, void* self)
{
    auto* me = static_cast<PulsePlayback*>(self);
    pa_operation_unref(std::exchange(me->timing_, nullptr));
    me->loop_.signal();
}

} // namespace platform::mpeg
