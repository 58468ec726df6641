#pragma once

#include "platform/MediaService.h"
#include "platform/sound/pulse/PlaybackClock.h"
#include "platform/sound/pulse/PolicyHold.h"
#include "platform/sound/pulse/PulseContext.h"
#include "platform/sound/pulse/PulseMainloop.h"
#include "platform/sound/pulse/RefillPacer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_proplist;
struct pa_stream;

namespace platform::sound {

class DecodeAhead;

// One device: a playback stream on the sound server fed from its DecodeAhead. The server holds
// two and a half seconds and asks for more each time its sink mixes (every two seconds on a null
// sink); each request is copied from what the decode thread has ready, and when that falls
// short (a file system that is slow to answer) the rest follows on a short retry. The stream starts corked at the start of the file. The end is known from the drain: it
// completes once the last sample is played.
//
// The stream is named after the file and says it is music, so that the desktop's policy can ask
// for it to be paused while a call or the like sounds (a cork request): the device then holds
// still, still playing as far as its user can tell, and goes on from there when asked to.
//
// When the server goes away the stream is lost but the device is not: it remembers about where
// it fell silent, and once the connection is made again (serverReady) it carries on from there
// on a new stream, playing if it was playing. Where it fell silent is the clock's account, set
// again from the server's once the stream has begun to play after each start: a sink may begin
// a while after it is asked to (a fresh null sink renders its first two seconds in one block).
//
// Every member is called with the mainloop locked.
class PulsePlayback final : public PulseContext::Client {
public:
    enum class Event {
        Ended, // the last sample has been played (the drain has completed)
        Failed // the server failed the stream while it played, itself still there
    };
    // Called on the event thread with the lock held, with the play() that was under way.
    using Listener = std::function<void(Event, std::uint64_t play)>;

    // `name` is what mixers show for the stream: the file's name.
    PulsePlayback(PulseMainloop& loop, PulseContext& context, std::shared_ptr<DecodeAhead> ahead,
                  std::string name, Listener listener);
    // A stream still on the server is handed to the connection, which lets it go.
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Makes the stream on the connection, which is ready, and waits until the server has it.
    MediaError connect(PulseClock::time_point deadline);
    void serverReady(pa_context* context) override;

    enum class PlayResult { Started, AtEnd };
    PlayResult play(std::uint64_t play);
    // Stops and goes back to the start; queued audio is dropped.
    void rewind();
    // Stops at once and leaves the server: queued audio is dropped, never drained. Waits until
    // `deadline` at most for the server to confirm; false when it did not.
    bool close(PulseClock::time_point deadline);
    // What close() does first, without waiting for anything: the device stops for good, no
    // more is written, and what the server holds is dropped.
    void silence();

    std::uint32_t lengthMillis() const;
    // Asks the server when `deadline` leaves time for it; estimated by the clock otherwise.
    std::uint32_t positionMillis(PulseClock::time_point deadline);
    bool playing() const { return phase_ == Phase::Playing; }

private:
    // What the device's user sees.
    enum class Phase {
        Stopped,
        Playing,
        Ended // the last sample has been played; until rewind()
    };
    // The stream's life on the server.
    enum class Stream {
        Creating, // made, not ready yet
        Established, // has been ready: a failure from here on is a loss
        Lost, // none: the server went away; made again once it is back (serverReady)
        Closing, // close() has begun; nothing is asked of the server any more
        Closed // closed and disconnected from the server
    };

    MediaError makeStream(pa_context* context);
    void releaseStream();
    void lose();
    std::uint64_t estimatedFrame() const;
    std::uint64_t writtenFrames() const;
    std::optional<std::uint64_t> playedFrame() const;
    void startClock();
    void stop();
    bool closing() const
    {
        return streamState_ == Stream::Closing || streamState_ == Stream::Closed;
    }

    static void onState(pa_stream* stream, void* self);
    static void onWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onDrained(pa_stream* stream, int success, void* self);
    static void onFlushed(pa_stream* stream, int success, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onEvent(pa_stream* stream, const char* name, pa_proplist* data, void* self);
    void holdForPolicy(bool held);

    void fill(std::size_t bytes);
    void retryFill();
    void cork(bool corked);
    void cancel(pa_operation*& op);
    bool ready() const;

    PulseMainloop& loop_;
    PulseContext& context_;
    std::shared_ptr<DecodeAhead> ahead_;
    std::string name_;
    Listener listener_;
    RefillPacer refill_; // more data, when a request found too little decoded
    PlaybackClock clock_;
    PolicyHold policy_;
    Phase phase_ = Phase::Stopped;
    Stream streamState_ = Stream::Creating;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    pa_operation* flush_ = nullptr;
    pa_operation* timing_ = nullptr;
    std::uint64_t baseFrame_ = 0; // the frame of the medium the current stream started at
    std::uint64_t written_ = 0; // bytes handed to the current stream
    std::uint64_t play_ = 0;
};

} // namespace platform::sound
