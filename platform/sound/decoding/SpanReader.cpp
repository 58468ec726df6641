/*
 * Presents chosen stretches of a file as one continuous stream with its own position. The
 * constructor lays them end to end as pieces and notes where each begins in the stream; read and
 * seek share that position, and the static callbacks pass the library's calls on to them.
 */
#include "platform/sound/decoding/SpanReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace platform::sound {

SpanReader::SpanReader(int fd, std::uint64_t fileSize, std::vector<Span> spans)
    : bytes_(fd, fileSize)
{
    for (const Span& span : spans) {
        if (span.end <= span.begin)
            continue;
        // Stretches that touch are one piece: a read never stops between them.
        if (!pieces_.empty() && pieces_.back().span.end == span.begin)
            pieces_.back().span.end = span.end;
        else
            pieces_.push_back({span, length_});
        // Spans [100, 200) and [300, 350) become pieces starting at 0 and 100 in a stream of 150
        // bytes.
        length_ += span.end - span.begin;
    }
}

ssize_t SpanReader::read(void* out, std::size_t size)
{
    auto* into = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    while (done < size && pos_ < length_) {
        // Finds the last piece starting at or before pos_. There is one, as the first starts at 0
        // and pos_ is below length_. In the example above, position 120 is offset 20 of the second
        // piece, file offset 320.
        const auto piece = std::prev(std::upper_bound(
            pieces_.begin(), pieces_.end(), pos_,
            [](std::uint64_t pos, const Piece& p) { return pos < p.streamStart; }));
        const std::uint64_t offset = pos_ - piece->streamStart;
        const std::uint64_t left = piece->span.end - piece->span.begin - offset;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - done, left));
        const std::size_t got = bytes_.read(piece->span.begin + offset, into + done, want);
        done += got;
        pos_ += got;
        if (got < want)
            break; // the file is shorter than it was: its stream ends here
    }
    return static_cast<ssize_t>(done);
}

off_t SpanReader::seek(off_t offset, int whence)
{
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = static_cast<off_t>(pos_);
        break;
    case SEEK_END:
        base = static_cast<off_t>(length_);
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    const off_t target = base + offset;
    if (target < 0) {
        errno = EINVAL;
        return -1;
    }
    // A target past the end is accepted, as with lseek; a read from there returns 0.
    pos_ = static_cast<std::uint64_t>(target);
    return target;
}

ssize_t SpanReader::readCallback(void* self, void* out, std::size_t size)
{
    return static_cast<SpanReader*>(self)->read(out, size);
}

off_t SpanReader::seekCallback(void* self, off_t offset, int whence)
{
    return static_cast<SpanReader*>(self)->seek(offset, whence);
}

} // namespace platform::sound
