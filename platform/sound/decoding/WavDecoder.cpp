/*
 * Decodes WAV data through libsndfile's virtual I/O and hands it out as 16-bit samples. open
 * measures the file, has startDecoding build the view and open the library on it, and then checks
 * the format. read counts the frames it delivers against the length found at open, and rewind
 * starts decoding over while the format fields stay as they were.
 */
#include "platform/sound/decoding/WavDecoder.h"

#include "platform/sound/common/MpegErrors.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>

namespace platform::sound {

namespace {

// Rates outside this are no sound a user has: refused rather than handed to the server.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;

} // namespace

void WavDecoder::SndfileDeleter::operator()(sf_private_tag* sndfile) const
{
    sf_close(sndfile);
}

WavDecoder::WavDecoder() = default;
WavDecoder::~WavDecoder() = default;

MediaError WavDecoder::open(RegularFile file, std::uint64_t start)
{
    file_ = std::move(file);
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0)
        return kReadFailed;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    // Capped so that the view's length, fileSize_ minus start_, cannot wrap below zero.
    start_ = std::min(start, fileSize_);
    if (const MediaError error = startDecoding(); error != kMediaOk)
        return error;
    SF_INFO info{};
    // startDecoding keeps its SF_INFO to itself, so the format is asked of the open handle.
    sf_command(sndfile_.get(), SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    // libsndfile goes by the content and opens many formats besides WAV, so the container is
    // checked here.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX)
        return kNotMpegAudio;
    if (info.channels < 1 || info.channels > 2 || info.samplerate < kMinRate ||
        info.samplerate > kMaxRate)
        return kUnsupportedStream;
    if (info.frames <= 0)
        return kNotMpegAudio;
    rate_ = static_cast<std::uint32_t>(info.samplerate);
    channels_ = static_cast<std::uint8_t>(info.channels);
    lengthFrames_ = static_cast<std::uint64_t>(info.frames);
    readFrames_ = 0;
    atEnd_ = false;
    return kMediaOk;
}

MediaError WavDecoder::startDecoding()
{
    // The old handle is closed first, since it reads through view_, whose parts are replaced next.
    sndfile_.reset();
    view_.bytes = std::make_unique<FileBytes>(file_.fd(), fileSize_);
    view_.start = start_;
    view_.length = fileSize_ - start_;
    view_.pos = 0;
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void* self) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<View*>(self)->length);
    };
    // Positions in these callbacks count from start_, so the library finds the RIFF header at 0
    // however long the tag in front of it is.
    io.seek = [](sf_count_t offset, int whence, void* self) -> sf_count_t {
        View& view = *static_cast<View*>(self);
        const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(view.pos)
                                : whence == SEEK_END ? static_cast<sf_count_t>(view.length)
                                                     : 0;
        if (base + offset < 0)
            return -1;
        view.pos = static_cast<std::uint64_t>(base + offset);
        return base + offset;
    };
    io.read = [](void* out, sf_count_t count, void* self) -> sf_count_t {
        View& view = *static_cast<View*>(self);
        // Stopping at the view's length keeps bytes appended to the file after open from being
        // played.
        if (count <= 0 || view.pos >= view.length)
            return 0;
        const auto want = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(count), view.length - view.pos));
        auto* into = static_cast<std::uint8_t*>(out);
        const std::size_t got = view.bytes->read(view.start + view.pos, into, want);
        view.pos += got;
        return static_cast<sf_count_t>(got);
    };
    io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
    io.tell = [](void* self) -> sf_count_t {
        return static_cast<sf_count_t>(static_cast<View*>(self)->pos);
    };
    SF_INFO info{};
    sndfile_.reset(sf_open_virtual(&io, SFM_READ, &info, &view_));
    // Without a handle to ask, sf_error(nullptr) gives the error of the open that just failed.
    if (!sndfile_)
        return sf_error(nullptr) == SF_ERR_SYSTEM ? kReadFailed
                                                  : kNotMpegAudio; // no WAV audio in it
    return kMediaOk;
}

std::size_t WavDecoder::read(void* out, std::size_t size)
{
    // The inner min keeps the subtraction from wrapping. The size is then rounded down to whole
    // frames, so a size below one frame gives 0 and sets atEnd_ too: callers have to ask for at
    // least one frame.
    const std::uint64_t left = lengthFrames_ - std::min(readFrames_, lengthFrames_);
    const auto frames = static_cast<sf_count_t>(std::min<std::uint64_t>(size / frameBytes(), left));
    if (frames == 0 || !sndfile_) {
        atEnd_ = true;
        return 0;
    }
    // Read as floats, full scale 1.0 whatever the file holds, then made 16-bit here: libsndfile
    // would give floating-point files' samples unscaled as integers.
    samples_.resize(static_cast<std::size_t>(frames) * channels_);
    const sf_count_t got = sf_readf_float(sndfile_.get(), samples_.data(), frames);
    if (got <= 0) {
        atEnd_ = true; // the end, or a file cut short under us
        return 0;
    }
    auto* into = static_cast<std::int16_t*>(out);
    const std::size_t count = static_cast<std::size_t>(got) * channels_;
    // Full scale is not symmetric in 16 bits: 1.0 becomes 32768 and is clamped to 32767, while
    // -1.0 gives -32768 exactly. Floating-point files may also hold values beyond 1.0, which would
    // wrap without the clamp.
    for (std::size_t i = 0; i < count; ++i)
        into[i] = static_cast<std::int16_t>(
            std::clamp(std::lrint(samples_[i] * 32768.0f), -32768L, 32767L));
    readFrames_ += static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got) * frameBytes();
}

void WavDecoder::rewind()
{
    readFrames_ = 0;
    // rewind has no result to report a failure with, so a failed restart looks like the end of the
    // file: atEnd_ is set, and with no handle read returns 0.
    atEnd_ = startDecoding() != kMediaOk;
    if (atEnd_)
        sndfile_.reset();
}

} // namespace platform::sound
