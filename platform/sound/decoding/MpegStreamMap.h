#pragma once

#include "platform/sound/decoding/MpegFrameHeader.h"

#include <cstdint>
#include <vector>

namespace platform::sound {

class FileBytes;

// A stretch of frames that follow each other with no byte between them and agree in format.
struct MpegRun {
    std::uint64_t begin = 0; // offset of the first frame
    std::uint64_t end = 0; // just past the last byte (a last frame cut short included)
    MpegFrameHeader format; // the first frame's header
    std::uint64_t frames = 0; // whole frames
    std::uint32_t freeFormatSize = 0; // in free format: an unpadded frame's size, header included
};

// The MPEG audio in a file, from `start` (past its leading tags): the runs of frames that are
// played, in file order. Empty when the file holds none.
//
// The rule, as players have it, so that no false sync (a header-like pattern in other data) is
// ever played: a run counts when at least three frames follow each other with the same version,
// layer, rate and channel count. A shorter run counts only when nothing else is around it: it
// begins where the content begins or where the run before it ends, and ends at the end of the
// file (but for fewer than 4 stray bytes) or at a trailing tag. Bytes outside the runs are
// never decoded. The first run is looked for within 256 KiB of the start, each next one within
// 256 KiB of the end of the one before.
std::vector<MpegRun> mapMpegStream(FileBytes& file, std::uint64_t start);

} // namespace platform::sound
