#pragma once

#include "platform/sound/pulse/PulseMainloop.h"

#include <cstdint>
#include <optional>

namespace platform::sound {

// A device's own account of where it is in the medium, in frames: where it was when it last
// started or stopped, and since when it plays. Between the server's answers the position is
// estimated from the time since the start, never past what has been written. After each start
// it stays unconfirmed until the server has said it has played beyond where the start was: a
// sink may begin a while after it is asked to.
class PlaybackClock {
public:
    PlaybackClock(std::uint32_t rate, std::uint64_t lengthFrames)
        : rate_(rate), lengthFrames_(lengthFrames)
    {
    }

    // Runs from where it stands, from now on.
    void start();
    // Stands still at `frame`.
    void hold(std::uint64_t frame);
    // The server has played up to `played`: the clock goes on from there.
    void confirm(std::uint64_t played);

    // Where the device is now, `written` being the first frame not yet handed to the server.
    std::uint64_t estimate(std::uint64_t written) const;
    std::uint64_t held() const { return heldFrame_; }
    bool running() const { return playingSince_.has_value(); }
    // Started since the server last said it has played further.
    bool unconfirmed() const { return unconfirmed_; }

private:
    const std::uint32_t rate_;
    const std::uint64_t lengthFrames_;
    std::uint64_t heldFrame_ = 0;
    std::optional<PulseClock::time_point> playingSince_;
    bool unconfirmed_ = false;
};

} // namespace platform::sound
