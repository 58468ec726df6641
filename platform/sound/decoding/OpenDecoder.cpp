#include "platform/sound/decoding/Decoder.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/decoding/FileBytes.h"
#include "platform/sound/decoding/LeadingTags.h"
#include "platform/sound/decoding/MpegDecoder.h"
#include "platform/sound/decoding/MpegElement.h"
#include "platform/sound/decoding/NameLookup.h"
#include "platform/sound/decoding/RegularFile.h"
#include "platform/sound/decoding/WavDecoder.h"

#include <optional>
#include <sys/stat.h>
#include <utility>

namespace platform::sound {

namespace {

// Where a RIFF WAVE file begins in the content (past any ID3v2 tag), if it is one.
std::optional<std::uint64_t> waveStart(const RegularFile& file)
{
    struct stat st {};
    if (::fstat(file.fd(), &st) != 0)
        return std::nullopt;
    FileBytes bytes(file.fd(), static_cast<std::uint64_t>(st.st_size));
    const std::uint64_t start = contentStart(bytes);
    if (bytes.startsWith(start, "RIFF") && bytes.startsWith(start + 8, "WAVE"))
        return start;
    return std::nullopt;
}

} // namespace

MediaError openDecoder(const std::string& element, std::unique_ptr<Decoder>& out)
{
    if (!hasMpegExtension(element))
        return kUnsupportedExtension;
    RegularFile file;
    if (const MediaError error = RegularFile::open(findIgnoringCase(element), file);
        error != kMediaOk)
        return error;
    // The content chooses the decoder, not the name: a WAV file named .mp3 plays as WAV.
    if (const auto start = waveStart(file)) {
        auto decoder = std::make_unique<WavDecoder>();
        if (const MediaError error = decoder->open(std::move(file), *start); error != kMediaOk)
            return error;
        out = std::move(decoder);
        return kMediaOk;
    }
    auto decoder = std::make_unique<MpegDecoder>();
    if (const MediaError error = decoder->open(std::move(file)); error != kMediaOk)
        return error;
    out = std::move(decoder);
    return kMediaOk;
}

} // namespace platform::sound
