#include "platform/mpeg/Decoder.h"

#include "platform/mpeg/FileBytes.h"
#include "platform/mpeg/LeadingTags.h"
#include "platform/mpeg/MpegDecoder.h"
#include "platform/mpeg/MpegElement.h"
#include "platform/mpeg/MpegErrors.h"
#include "platform/mpeg/NameLookup.h"
#include "platform/mpeg/RegularFile.h"
#include "platform/mpeg/WavDecoder.h"

#include <optional>
#include <sys/stat.h>
#include <utility>

namespace platform::mpeg {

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
    if (const MediaError error = RegularFile::open(findIgnoringCase(element), file); error != kMediaOk)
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

} // namespace platform::mpeg
