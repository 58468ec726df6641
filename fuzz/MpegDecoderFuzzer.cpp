// The media service's decoder on a file of any bytes: open (with its exact-length scan), then
// decode it to the end, rewind and decode again. An open that succeeds has a sane format, and
// decoding gives whole sample frames and ends.
#include "platform/sound/decoding/MpegDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// A file in memory, with a name to open it by.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : fd_(::memfd_create("fuzz.mp3", MFD_CLOEXEC))
    {
        check(fd_ >= 0);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            check(n > 0);
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

// What a decode gave: its sample frames, and an FNV-1a hash of every byte of them.
struct Decoded {
    std::uint64_t frames = 0;
    std::uint64_t hash = 14695981039346656037u;
    bool operator==(const Decoded&) const = default;
};

Decoded decodeAll(platform::sound::MpegDecoder& decoder)
{
    std::vector<unsigned char> buffer(4096 * 4 + 3); // not a multiple of a sample frame
    Decoded decoded;
    std::uint64_t& frames = decoded.frames;
    while (const std::size_t n = decoder.read(buffer.data(), buffer.size())) {
        check(n % decoder.frameBytes() == 0);
        for (std::size_t i = 0; i < n; ++i)
            decoded.hash = (decoded.hash ^ buffer[i]) * 1099511628211u;
        frames += n / decoder.frameBytes();
        // No stream of this size decodes to more than this: the decoder must end.
        check(frames < (std::uint64_t{1} << 32));
    }
    check(decoder.atEnd());
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const MemoryFile file(data, size);
    platform::sound::MpegDecoder decoder;
    if (decoder.open(file.path()) != platform::kMediaOk)
        return 0;
    check(decoder.rate() >= 8000 && decoder.rate() <= 48000);
    check(decoder.channels() == 1 || decoder.channels() == 2);
    check(decoder.lengthFrames() > 0);
    // Back at the start, the same samples as from open.
    const Decoded first = decodeAll(decoder);
    decoder.rewind();
    const Decoded second = decodeAll(decoder);
    check(first == second);
    return 0;
}
