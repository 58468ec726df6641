#include "platform/sound/decoding/DecodeAhead.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::sound {

namespace {

// Two and a half seconds decoded ahead, as much as the sound server holds of the stream, so
// that any request it makes is answered in one go: a whole buffer at the start or after a
// flush, and, while it plays, two seconds and a little more each time its sink mixes. A request
// that found less would be answered in two writes, twice the messages and wake-ups on both
// sides. Together the two buffers carry the sound over a file system that stops answering for a
// few seconds, and no more is read ahead than that (a file cut short under us is heard for as
// long). More is decoded once a second and a half's worth has been taken, so the decode thread
// wakes once a mix, the ring then still a second ahead.
constexpr std::size_t kAheadMillis = 2500;
constexpr std::size_t kRefillMillis = 1500;
constexpr std::size_t kChunkBytes = 64 * 1024;

} // namespace

DecodeAhead::DecodeAhead(std::unique_ptr<Decoder> decoder, std::function<void()> wake)
    : rate_(decoder->rate()),
      channels_(decoder->channels()),
      lengthFrames_(decoder->lengthFrames()),
      wake_(std::move(wake)),
      decoder_(std::move(decoder)),
      // Whole frames, so that a read into the ring never has to be split at its end.
      ring_(std::max<std::size_t>(kAheadMillis * rate_ / 1000, kChunkBytes / frameBytes()) *
            frameBytes())
{
}

std::uint32_t DecodeAhead::lengthMillis() const
{
    return rate_ == 0 ? 0 : static_cast<std::uint32_t>(lengthFrames_ * 1000 / rate_);
}

bool DecodeAhead::lowLocked() const
{
    return !end_ && space() * kAheadMillis >= ring_.size() * kRefillMillis;
}

std::size_t DecodeAhead::take(void* out, std::size_t size)
{
    bool ask = false;
    std::size_t bytes = 0;
    {
        const std::lock_guard lock(mutex_);
        bytes = std::min(size, size_);
        bytes -= bytes % frameBytes();
        auto* to = static_cast<std::uint8_t*>(out);
        const std::size_t first = std::min(bytes, ring_.size() - head_);
        std::memcpy(to, ring_.data() + head_, first);
        std::memcpy(to + first, ring_.data(), bytes - first);
        head_ = (head_ + bytes) % ring_.size();
        size_ -= bytes;
        if (lowLocked() && !requested_)
            ask = requested_ = true;
    }
    if (ask)
        wake_();
    return bytes;
}

bool DecodeAhead::drained() const
{
    const std::lock_guard lock(mutex_);
    return end_ && size_ == 0 && !restartAt_;
}

void DecodeAhead::restart(std::uint64_t frame)
{
    {
        const std::lock_guard lock(mutex_);
        head_ = 0;
        size_ = 0;
        end_ = false;
        restartAt_ = frame;
        ++generation_;
        requested_ = true;
    }
    wake_();
}

void DecodeAhead::decodeAhead()
{
    // The decoder writes straight into the ring, into free space that take() never reads, so
    // that each sample is copied once more only, into the stream's memory. The lock is let go
    // across each read: take() only frees more space meanwhile, and a restart() empties the
    // ring and is seen by the generation.
    const std::size_t chunk = kChunkBytes - kChunkBytes % frameBytes();
    std::unique_lock lock(mutex_);
    requested_ = false;
    for (;;) {
        const std::uint64_t generation = generation_;
        if (const std::optional<std::uint64_t> at = std::exchange(restartAt_, std::nullopt)) {
            // The ring is empty after a restart: what lies before the frame asked for is read
            // into it and dropped.
            std::uint8_t* scratch = ring_.data();
            const std::size_t room = std::min(ring_.size(), chunk);
            lock.unlock();
            decoder_->rewind();
            std::uint64_t skip = *at * frameBytes();
            while (skip > 0) {
                const std::size_t got =
                    decoder_->read(scratch, std::min<std::uint64_t>(skip, room));
                if (got == 0)
                    break;
                skip -= got;
            }
            lock.lock();
            end_ = decoder_->atEnd();
            continue;
        }
        const std::size_t tail = (head_ + size_) % ring_.size();
        std::size_t want = std::min({space(), chunk, ring_.size() - tail});
        want -= want % frameBytes();
        if (end_ || want == 0)
            return;
        lock.unlock();
        const std::size_t got = decoder_->read(ring_.data() + tail, want);
        const bool atEnd = got == 0 || decoder_->atEnd();
        lock.lock();
        if (generation != generation_)
            continue; // a restart came meanwhile: what was read belongs to the old position
        size_ += got;
        end_ = atEnd;
    }
}

} // namespace platform::sound
