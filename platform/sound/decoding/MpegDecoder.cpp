#include "platform/sound/decoding/MpegDecoder.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/decoding/FileBytes.h"
#include "platform/sound/decoding/LeadingTags.h"
#include "platform/sound/decoding/MpegStreamMap.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace platform::sound {

namespace {

// Decoded at open to see that the frames give sound: a few frames' worth.
constexpr std::size_t kFirstDecodeFrames = 4 * 1152;

MediaError fromMpg123(int error)
{
    switch (error) {
    case MPG123_OUT_OF_MEM:
        return kOutOfResources;
    case MPG123_BAD_RATE:
    case MPG123_BAD_CHANNEL:
    case MPG123_BAD_OUTFORMAT:
    case MPG123_NO_SPACE:
    case MPG123_NO_SEEK:
    case MPG123_NO_SEEK_FROM_END:
        return kUnsupportedStream;
    case MPG123_NO_READER:
    case MPG123_NO_TIMEOUT:
    case MPG123_BAD_FILE:
        return kReadFailed;
    default:
        return kNotMpegAudio;
    }
}

// What the runs in another rate than the medium's add to libmpg123's length, which counts
// every frame's samples at the frame's own rate (and is exact, encoder delay and padding taken
// off, where the whole stream has one rate).
std::int64_t otherRateFrames(const std::vector<MpegRun>& runs, std::uint32_t rate)
{
    std::int64_t extra = 0;
    for (const MpegRun& run : runs) {
        const auto own = static_cast<std::int64_t>(run.frames * run.format.samples);
        extra +=
            static_cast<std::int64_t>(run.frames * run.format.samples * rate / run.format.rate) -
            own;
    }
    return extra;
}

} // namespace

void MpegDecoder::HandleDeleter::operator()(mpg123_handle_struct* handle) const
{
    mpg123_close(handle);
    mpg123_delete(handle);
}

MpegDecoder::MpegDecoder() = default;
MpegDecoder::~MpegDecoder() = default;

MediaError MpegDecoder::open(const std::string& path)
{
    RegularFile file;
    if (const MediaError error = RegularFile::open(path, file); error != kMediaOk)
        return error;
    return open(std::move(file));
}

MediaError MpegDecoder::open(RegularFile file)
{
    file_ = std::move(file);
    struct stat st {};
    if (::fstat(file_.fd(), &st) != 0)
        return kReadFailed;
    fileSize_ = static_cast<std::uint64_t>(st.st_size);

    FileBytes bytes(file_.fd(), fileSize_);
    const std::vector<MpegRun> runs = mapMpegStream(bytes, contentStart(bytes));
    if (runs.empty())
        return kNotMpegAudio;
    rate_ = 0;
    channels_ = 0;
    freeFormatSize_ = runs.front().freeFormatSize;
    singleFrame_ = runs.size() == 1 && runs.front().frames == 1;
    spans_.clear();
    for (const MpegRun& run : runs)
        spans_.push_back({run.begin, run.end});

    if (const MediaError error = startDecoding(); error != kMediaOk)
        return error;
    const off_t length =
        mpg123_length(handle_.get()) + static_cast<off_t>(otherRateFrames(runs, rate_));
    // Frames that decode to nothing at all (a lone frame that is all encoder delay).
    if (length <= 0)
        return kUnsupportedStream;
    lengthFrames_ = static_cast<std::uint64_t>(length);
    readFrames_ = 0;
    atEnd_ = false;
    // Frames that parse but decode to nothing (damaged beyond what the decoder recovers) are
    // no medium: the first samples are decoded here, and kept for the first read.
    pending_.resize(kFirstDecodeFrames * frameBytes());
    pending_.resize(decode(pending_.data(), pending_.size()));
    pendingAt_ = 0;
    if (pending_.empty())
        return kUnsupportedStream;
    return kMediaOk;
}

MediaError MpegDecoder::startDecoding()
{
    handle_.reset();
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    if (!handle_)
        return error == MPG123_OUT_OF_MEM ? kOutOfResources : kUnsupportedStream;
    mpg123_handle* h = handle_.get();
    // Tags are skipped by their size, never read: an ID3v2 tag may claim up to 256 MB, and
    // libmpg123 would otherwise hold all of it in memory while the file is open.
    long flags = MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2;
    // libmpg123 confirms a first frame by reading the next one's header; the map has confirmed
    // the frames already, so a stream of one frame is spared that check (and, in free format,
    // told the frame size that was found).
    if (singleFrame_) {
        flags |= MPG123_NO_READAHEAD;
        if (freeFormatSize_ != 0)
            mpg123_param(h, MPG123_FREEFORMAT_SIZE, static_cast<long>(freeFormatSize_ - 4), 0.0);
    }
    mpg123_param(h, MPG123_ADD_FLAGS, flags, 0.0);
    if (mpg123_format_none(h) != MPG123_OK ||
        mpg123_format2(h, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return kUnsupportedStream;
    reader_ = std::make_unique<SpanReader>(file_.fd(), fileSize_, spans_);
    if (mpg123_replace_reader_handle(h, SpanReader::readCallback, SpanReader::seekCallback,
                                     nullptr) != MPG123_OK ||
        mpg123_open_handle(h, reader_.get()) != MPG123_OK)
        return fromMpg123(mpg123_errcode(h));
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    const int format = mpg123_getformat(h, &rate, &channels, &encoding);
    if (format == MPG123_DONE || format == MPG123_NEED_MORE)
        return kNotMpegAudio;
    if (format != MPG123_OK)
        return fromMpg123(format == MPG123_ERR ? mpg123_errcode(h) : format);
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || (channels != 1 && channels != 2))
        return kUnsupportedStream;
    // The first audio frame's format is the medium's, 16-bit signed native samples: from here
    // on libmpg123 resamples and mixes frames in any other format to it.
    if (mpg123_format_none(h) != MPG123_OK ||
        mpg123_format(h, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK)
        return kUnsupportedStream;
    if (rate_ == 0) {
        rate_ = static_cast<std::uint32_t>(rate);
        channels_ = static_cast<std::uint8_t>(channels);
    } else if (rate != static_cast<long>(rate_) || channels != channels_) {
        return kReadFailed; // the file is not what it was at open
    }
    // The full scan walks every frame: the exact length, whatever the headers claim.
    if (mpg123_scan(h) != MPG123_OK)
        return fromMpg123(mpg123_errcode(h));
    return kMediaOk;
}

std::size_t MpegDecoder::read(void* out, std::size_t size)
{
    if (pendingAt_ < pending_.size()) {
        const std::size_t count =
            std::min(size / frameBytes() * frameBytes(), pending_.size() - pendingAt_);
        std::memcpy(out, pending_.data() + pendingAt_, count);
        pendingAt_ += count;
        return count;
    }
    return decode(out, size);
}

std::size_t MpegDecoder::decode(void* out, std::size_t size)
{
    // The medium is what open() measured: frames appended to the file since are not played.
    const std::uint64_t left = lengthFrames_ - std::min(readFrames_, lengthFrames_);
    size =
        static_cast<std::size_t>(std::min<std::uint64_t>(size / frameBytes(), left)) * frameBytes();
    if (size == 0 || !handle_)
        atEnd_ = true;
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t total = 0;
    while (!atEnd_ && total < size) {
        std::size_t done = 0;
        const int result = mpg123_read(handle_.get(), bytes + total, size - total, &done);
        total += done;
        // A new format part-way is converted to the medium's: decoding goes on.
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            atEnd_ = true; // MPG123_DONE, or an error that ends the stream here
        else if (done == 0 && result == MPG123_OK)
            atEnd_ = true;
    }
    total -= total % frameBytes();
    readFrames_ += total / frameBytes();
    return total;
}

void MpegDecoder::rewind()
{
    readFrames_ = 0;
    pending_.clear();
    pendingAt_ = 0;
    // The decoder is opened again rather than sought: a seek lands where libmpg123's index
    // says, which after damaged or stitched frames is not where the first decode began.
    atEnd_ = startDecoding() != kMediaOk;
    if (atEnd_)
        handle_.reset();
}

} // namespace platform::sound
