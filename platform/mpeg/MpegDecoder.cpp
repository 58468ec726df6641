#include "MpegDecoder.h"

#include "MpegErrors.h"

#include <mpg123.h>

#include <algorithm>
#include <mutex>

namespace platform::mpeg {

namespace {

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
    if (const MediaError error = RegularFile::open(path, file_); error != kMediaOk)
        return error;

    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle_.reset(mpg123_new(nullptr, &error));
    if (!handle_)
        return error == MPG123_OUT_OF_MEM ? kOutOfResources : kUnsupportedStream;
    mpg123_handle* h = handle_.get();
    // Tags are skipped by their size, never read: an ID3v2 tag may claim up to 256 MB, and
    // libmpg123 would otherwise hold all of it in memory while the file is open.
    mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_SKIP_ID3V2, 0.0);
    // Any rate and channel count the stream has, always as 16-bit signed native samples.
    if (mpg123_format_none(h) != MPG123_OK
        || mpg123_format2(h, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return kUnsupportedStream;
    reader_ = std::make_unique<BufferedReader>(file_.fd());
    if (mpg123_replace_reader_handle(h, BufferedReader::readCallback, BufferedReader::seekCallback, nullptr)
            != MPG123_OK
        || mpg123_open_handle(h, reader_.get()) != MPG123_OK)
        return fromMpg123(mpg123_errcode(h));
    // The full scan walks every frame: the exact length, whatever the headers claim.
    if (mpg123_scan(h) != MPG123_OK)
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
    const off_t length = mpg123_length(h);
    if (length <= 0)
        return kNotMpegAudio;
    rate_ = static_cast<std::uint32_t>(rate);
    channels_ = static_cast<std::uint8_t>(channels);
    lengthFrames_ = static_cast<std::uint64_t>(length);
    atEnd_ = false;
    return kMediaOk;
}

std::size_t MpegDecoder::read(void* out, std::size_t size)
{
    // The medium is what open() measured: frames appended to the file since are not played.
    const std::uint64_t left = lengthFrames_ - std::min(readFrames_, lengthFrames_);
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size / frameBytes(), left)) * frameBytes();
    if (size == 0)
        atEnd_ = true;
    auto* bytes = static_cast<unsigned char*>(out);
    std::size_t total = 0;
    while (!atEnd_ && total < size) {
        std::size_t done = 0;
        const int result = mpg123_read(handle_.get(), bytes + total, size - total, &done);
        total += done;
        // A format change cannot happen: the format is fixed before the first frame.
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
    mpg123_seek(handle_.get(), 0, SEEK_SET);
    readFrames_ = 0;
    atEnd_ = false;
}

} // namespace platform::mpeg
