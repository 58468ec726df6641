#pragma once

#include "platform/MediaService.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::sound {

// A sound file opened for playing: its format fixed at open, its exact length measured at open,
// decoded on demand to 16-bit signed native-endian interleaved samples in that format.
// Not thread-safe: its owner serialises the calls.
class Decoder {
public:
    virtual ~Decoder() = default;

    virtual std::uint32_t rate() const = 0;
    virtual std::uint8_t channels() const = 0;
    std::size_t frameBytes() const { return std::size_t{channels()} * 2; }
    // In sample frames (per channel).
    virtual std::uint64_t lengthFrames() const = 0;
    std::uint32_t lengthMillis() const
    {
        return rate() == 0 ? 0 : static_cast<std::uint32_t>(lengthFrames() * 1000 / rate());
    }

    // Decodes into `out`, at most `size` bytes, whole sample frames only, and never past the
    // length measured at open. Returns the bytes written; 0 at the end of the stream (or on an
    // error that ends it).
    virtual std::size_t read(void* out, std::size_t size) = 0;
    virtual bool atEnd() const = 0;
    // Back to the start: what read() gives from here is what it gave after open.
    virtual void rewind() = 0;
};

// Opens the element named by the media service's open(): checks that its extension names an
// MPEG audio device, finds the file (in any letter case, see findIgnoringCase) and chooses the
// decoder for what the file holds: a RIFF WAVE file (past any ID3v2 tag) plays as WAV whatever
// its name, anything else as MPEG audio or not at all. Blocks for as long as the file system
// takes; the caller bounds that.
MediaError openDecoder(const std::string& element, std::unique_ptr<Decoder>& out);

} // namespace platform::sound
