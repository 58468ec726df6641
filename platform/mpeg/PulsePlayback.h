#pragma once

#include "MediaService.h"
#include "Decoder.h"
#include "PulseMainloop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct pa_context;
struct pa_operation;
struct pa_stream;

namespace platform::mpeg {

// One device: a playback stream on the sound server fed by its decoder. The server asks for
// data about once a second and holds about two and a half seconds; each request is decoded
// straight into the server's buffer on the event thread. The stream starts corked at the start
// of the file. The end is known from the drain: it completes once the last sample is played.
// Every member is called with the mainloop locked.
class PulsePlayback {
public:
    enum class Event {
        Ended, // the last sample has been played (the drain has completed)
        Failed // the stream failed while playing, e.g. the server went away
    };
    // Called on the event thread with the lock held, with the play() that was under way.
    using Listener = std::function<void(Event, std::uint64_t play)>;

    PulsePlayback(PulseMainloop& loop, std::unique_ptr<Decoder> decoder, Listener listener);
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    MediaError connect(pa_context* context, PulseClock::time_point deadline);

    enum class PlayResult { Started, AtEnd, Lost };
    PlayResult play(std::uint64_t play);
    // Stops and goes back to the start; queued audio is dropped.
    void rewind(PulseClock::time_point deadline);
    // Stops at once and leaves the server: queued audio is dropped, never drained.
    void close(PulseClock::time_point deadline);

    std::uint32_t lengthMillis() const { return decoder_->lengthMillis(); }
    std::uint32_t positionMillis(PulseClock::time_point deadline);
    bool playing() const { return playing_ && !ended_ && !lost_; }

private:
    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onDrained(pa_stream* stream, int success, void* self);
    static void onFlushed(pa_stream* stream, int success, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);

    void fill(std::size_t bytes);
    void cork(bool corked);
    void cancel(pa_operation*& op);

    PulseMainloop& loop_;
    std::unique_ptr<Decoder> decoder_;
    Listener listener_;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_operation* flush_ = nullptr;
    pa_operation* timing_ = nullptr;
    std::uint64_t written_ = 0; // bytes handed to the server since the start of the file
    std::uint64_t play_ = 0;
    std::uint32_t lastPosition_ = 0;
    bool playing_ = false;
    bool ended_ = false;
    bool lost_ = false;
    bool closing_ = false;
    bool disconnected_ = false;
};

} // namespace platform::mpeg
