#pragma once

#include "platform/sound/decoding/Decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::sound {

// A device's samples decoded ahead of the sound server's requests. The decode thread fills it
// (decodeAhead()); the libpulse thread only copies out of it (take()), so that no file read
// ever happens on that thread or under its lock. The decoder is touched by the decode thread
// alone; the format and length are fixed at open and read by anyone.
class DecodeAhead {
public:
    // `wake` asks the decode thread for a round of decodeAhead(); it never blocks.
    DecodeAhead(std::unique_ptr<Decoder> decoder, std::function<void()> wake);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    std::uint32_t rate() const { return rate_; }
    std::uint8_t channels() const { return channels_; }
    std::size_t frameBytes() const { return std::size_t{channels_} * 2; }
    std::uint64_t lengthFrames() const { return lengthFrames_; }
    std::uint32_t lengthMillis() const;

    // Copies out at most `size` bytes (whole frames) of what has been decoded; fewer when the
    // decode thread has not caught up. Asks for more once there is room for it.
    std::size_t take(void* out, std::size_t size);
    // Whether everything up to the end of the medium has been taken.
    bool drained() const;
    // Drops what is decoded and decodes from `frame` on (0: the start).
    void restart(std::uint64_t frame);

    // On the decode thread: decodes until the buffer is full or the medium ends. The lock is
    // never held across a read.
    void decodeAhead();

private:
    std::size_t space() const { return ring_.size() - size_; }
    bool lowLocked() const;

    const std::uint32_t rate_;
    const std::uint8_t channels_;
    const std::uint64_t lengthFrames_;
    const std::function<void()> wake_;

    mutable std::mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
    std::vector<std::uint8_t> ring_;
    std::size_t head_ = 0; // where the next take() starts
    std::size_t size_ = 0; // bytes decoded and not yet taken
    std::uint64_t generation_ = 0; // bumped by restart(): decoding under way is then discarded
    std::optional<std::uint64_t> restartAt_;
    bool end_ = false; // the decoder has given all it has
    bool requested_ = false; // a round has been asked for and not yet run
};

} // namespace platform::sound
