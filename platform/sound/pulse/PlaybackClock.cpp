/*
 * Keeps the position as a held frame plus the time run since, so starting, holding and confirming
 * only move that base and an estimate changes nothing.
 */
#include "platform/sound/pulse/PlaybackClock.h"

#include <algorithm>
#include <chrono>

namespace platform::sound {

void PlaybackClock::start()
{
    playingSince_ = PulseClock::now();
    unconfirmed_ = true;
}

void PlaybackClock::hold(std::uint64_t frame)
{
    heldFrame_ = frame;
    playingSince_.reset();
}

void PlaybackClock::confirm(std::uint64_t played)
{
    // Must compare with the old held frame, before it is overwritten.
    if (played > heldFrame_)
        unconfirmed_ = false;
    heldFrame_ = std::min(played, lengthFrames_);
    playingSince_ = PulseClock::now();
}

std::uint64_t PlaybackClock::estimate(std::uint64_t written) const
{
    std::uint64_t frame = heldFrame_;
    if (playingSince_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
            PulseClock::now() - *playingSince_);
        // At 44100 frames a second, 500000 microseconds add 22050.
        frame += static_cast<std::uint64_t>(elapsed.count()) * rate_ / 1'000'000;
        // Even with less written, the estimate never falls behind the held frame.
        frame = std::min(frame, std::max(heldFrame_, written));
    }
    return std::min(frame, lengthFrames_);
}

} // namespace platform::sound
