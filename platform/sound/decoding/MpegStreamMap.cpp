#include "platform/sound/decoding/MpegStreamMap.h"

#include "platform/sound/decoding/FileBytes.h"

#include <algorithm>
#include <optional>

namespace platform::sound {

namespace {

constexpr std::uint64_t kAgreeingFrames = 3;
constexpr std::uint64_t kSearchBytes = 256 * 1024;
// The largest free-format frame: 640 kbit/s of MPEG-2 layer III at 8 kHz is 5,760 bytes.
constexpr std::uint64_t kMaxFreeFrameBytes = 8192;
constexpr std::size_t kChunkBytes = 4096;

std::optional<MpegFrameHeader> headerAt(FileBytes& file, std::uint64_t at)
{
    std::uint8_t bytes[4];
    if (file.read(at, bytes, sizeof bytes) != sizeof bytes)
        return std::nullopt;
    return MpegFrameHeader::parse(bytes);
}

// The first offset in [from, until) where a valid header starts.
std::optional<std::uint64_t> findHeader(FileBytes& file, std::uint64_t from, std::uint64_t until)
{
    std::uint8_t chunk[kChunkBytes + 3];
    for (std::uint64_t at = from; at < until; at += kChunkBytes) {
        const std::size_t got = file.read(at, chunk, sizeof chunk);
        if (got < 4)
            return std::nullopt;
        const std::size_t last = std::min<std::uint64_t>(got - 3, until - at);
        for (std::size_t i = 0; i < last; ++i)
            if (chunk[i] == 0xFF && MpegFrameHeader::parse(chunk + i))
                return at + i;
    }
    return std::nullopt;
}

// A free-format frame's size: the distance to the next header of the same stream.
std::optional<std::uint32_t> freeFrameSize(FileBytes& file, std::uint64_t at,
                                           const MpegFrameHeader& first)
{
    for (std::uint64_t next = at + 5; next < at + kMaxFreeFrameBytes;) {
        const auto found = findHeader(file, next, at + kMaxFreeFrameBytes);
        if (!found)
            return std::nullopt;
        if (const auto h = headerAt(file, *found); h && h->agreesWith(first))
            return static_cast<std::uint32_t>(*found - at);
        next = *found + 1;
    }
    return std::nullopt;
}

std::optional<MpegRun> walkRun(FileBytes& file, std::uint64_t begin)
{
    MpegRun run;
    run.begin = run.end = begin;
    auto header = headerAt(file, begin);
    if (!header)
        return std::nullopt;
    run.format = *header;
    if (header->freeFormat) {
        const auto size = freeFrameSize(file, begin, *header);
        if (!size || *size <= header->paddingBytes() + 4)
            return std::nullopt;
        run.freeFormatSize = *size - (header->padded ? header->paddingBytes() : 0);
    }
    for (std::uint64_t at = begin; header && header->agreesWith(run.format);) {
        const std::uint64_t size =
            header->freeFormat ? run.freeFormatSize + (header->padded ? header->paddingBytes() : 0)
                               : header->size;
        if (size <= 4)
            break;
        if (at + size > file.size()) {
            // A last frame cut short: its bytes go to the decoder, which plays what it can.
            run.end = file.size();
            break;
        }
        ++run.frames;
        at += size;
        run.end = at;
        header = headerAt(file, at);
    }
    return run;
}

// Whether nothing follows `at` but a tag, or a few stray bytes too short for a header.
bool endsAudio(FileBytes& file, std::uint64_t at)
{
    return at + 4 > file.size() || file.startsWith(at, "TAG") || file.startsWith(at, "APETAGEX") ||
           file.startsWith(at, "LYRICSBEGIN") || file.startsWith(at, "ID3");
}

} // namespace

std::vector<MpegRun> mapMpegStream(FileBytes& file, std::uint64_t start)
{
    std::vector<MpegRun> runs;
    std::uint64_t bound = start; // where the last run ends, or the content begins
    for (std::uint64_t at = start; at < file.size();) {
        const auto found = findHeader(file, at, std::min(bound + kSearchBytes, file.size()));
        if (!found)
            break;
        const auto run = walkRun(file, *found);
        const bool counts =
            run && (run->frames >= kAgreeingFrames ||
                    (run->frames > 0 && run->begin == bound && endsAudio(file, run->end)));
        if (!counts) {
            at = *found + 1;
            continue;
        }
        runs.push_back(*run);
        bound = at = run->end;
    }
    return runs;
}

} // namespace platform::sound
