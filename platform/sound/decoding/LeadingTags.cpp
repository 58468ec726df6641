#include "platform/sound/decoding/LeadingTags.h"

#include "platform/sound/decoding/FileBytes.h"

namespace platform::sound {

namespace {

// More tags than this in a row is no real file; what follows is taken as content.
constexpr int kMaxTags = 16;

} // namespace

std::uint64_t contentStart(FileBytes& file)
{
    std::uint64_t at = 0;
    for (int tag = 0; tag < kMaxTags; ++tag) {
        std::uint8_t header[10];
        if (file.read(at, header, sizeof header) != sizeof header || header[0] != 'I' ||
            header[1] != 'D' || header[2] != '3' || header[3] == 0xFF || header[4] == 0xFF)
            break;
        std::uint64_t size = 0;
        bool syncSafe = true;
        for (int i = 6; i < 10; ++i) {
            syncSafe = syncSafe && header[i] < 0x80;
            size = size << 7 | header[i];
        }
        if (!syncSafe)
            break;
        const bool footer = (header[5] & 0x10) != 0;
        at += 10 + size + (footer ? 10 : 0);
    }
    return at;
}

} // namespace platform::sound
