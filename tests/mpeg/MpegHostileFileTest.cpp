#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace ambrix::test {
namespace {

using namespace platform::sound;
using platform::MediaError;
using platform::MediaNotice;
using Bytes = std::vector<std::uint8_t>;

constexpr auto kHangGuard = std::chrono::seconds(10);
// How far opening one file may raise the resident set, at its peak.
constexpr std::int64_t kMemoryGuard = 64 * 1024 * 1024;
constexpr std::uint64_t kTwentyGigabytes = 20ull << 30;

// The peak resident set since the last call: the kernel's high-water mark, reset each time.
std::int64_t peakResidentBytesSinceLast()
{
    std::ifstream status("/proc/self/status");
    std::int64_t peak = -1;
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            peak = std::stoll(line.substr(6)) * 1024;
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak;
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

Bytes readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& file, const Bytes& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

void append(Bytes& to, const Bytes& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

// The frames of an MPEG-1 layer III file at 44.1 kHz, as lame writes it: offset and size each.
struct Frame {
    std::size_t offset;
    std::size_t size;
};

std::vector<Frame> layer3Frames(const Bytes& data)
{
    static constexpr int kBitRates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                        112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<Frame> frames;
    std::size_t at = 0;
    while (at + 4 <= data.size() && data[at] == 0xFF && (data[at + 1] & 0xE0) == 0xE0) {
        const int rate = kBitRates[data[at + 2] >> 4];
        const std::size_t size =
            static_cast<std::size_t>(144000 * rate / 44100 + ((data[at + 2] >> 1) & 1));
        if (size == 0)
            break;
        frames.push_back({at, size});
        at += size;
    }
    return frames;
}

Bytes id3v2Header(std::uint32_t size)
{
    Bytes tag{'I', 'D', '3', 3, 0, 0};
    for (int shift = 21; shift >= 0; shift -= 7) // sync-safe: 7 bits a byte
        tag.push_back(static_cast<std::uint8_t>((size >> shift) & 0x7F));
    return tag;
}

// The frame count (and byte count) of a Xing/Info header in the file's first frame.
void setXingCounts(Bytes& data, std::uint32_t frames, std::uint32_t bytes)
{
    for (std::size_t at = 4; at + 16 <= data.size() && at < 64; ++at) {
        if (std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                       data.begin() + static_cast<std::ptrdiff_t>(at) + 4, "Xing")) {
            ASSERT_EQ(data[at + 7] & 3, 3) << "the header should hold both counts";
            for (int i = 0; i < 4; ++i) {
                data[at + 8 + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(frames >> (24 - 8 * i));
                data[at + 12 + static_cast<std::size_t>(i)] =
                    static_cast<std::uint8_t>(bytes >> (24 - 8 * i));
            }
            return;
        }
    }
    FAIL() << "no Xing header";
}

class MpegHostileFileTest : public SoundTest {
protected:
    struct Outcome {
        MediaError error = platform::kMediaOk;
        // When the file opens: the length it must report.
        std::uint32_t minMillis = 0;
        std::uint32_t maxMillis = 0;
    };
    static Outcome fails(MediaError error) { return {error, 0, 0}; }
    static Outcome plays(std::uint32_t minMillis, std::uint32_t maxMillis)
    {
        return {platform::kMediaOk, minMillis, maxMillis};
    }

    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        Outcome outcome;
    };

    // A 1-second stereo tone at 128 kbit/s (lame's Info frame first), and the same as VBR with
    // a Xing frame and as CBR with a CRC in every frame.
    const Mp3Fixtures::Tone tone_{440, 1};
    Bytes cbr_;
    Bytes vbr_;
    Bytes crc_;

    void SetUp() override
    {
        SoundTest::SetUp();
        cbr_ = readAll(files_.mp3("cbr.mp3", tone_, {"--cbr", "-b", "128"}));
        vbr_ = readAll(files_.mp3("vbr.mp3", tone_, {"-V", "4"}));
        crc_ = readAll(files_.mp3("crc.mp3", tone_, {"--cbr", "-b", "128", "-p"}));
        ASSERT_GT(layer3Frames(cbr_).size(), 30u);
        ASSERT_EQ(layer3Frames(crc_).size(), layer3Frames(cbr_).size());
        // The service's threads and its connection to the server come with the first open:
        // made here, they are not counted against the rows.
        ASSERT_EQ(service_->close(openOk(files_.path("cbr.mp3"))), platform::kMediaOk);
    }

    // Opens each file in bounded time and memory; one that fails leaves no descriptor open, one
    // that opens reports a length in its range and plays to its end.
    void check(const Row& row)
    {
        SCOPED_TRACE(row.name);
        const auto file = files_.path(row.name);
        row.make(file);
        if (::testing::Test::HasFatalFailure())
            return;
        peakResidentBytesSinceLast(); // from here on: the resident set now, then its peak
        const auto before = peakResidentBytesSinceLast();
        const auto descriptors = openDescriptors();
        const auto listing = descriptorListing();
        const auto start = Clock::now();
        const auto opened = service_->open(file.string(), false);
        EXPECT_LT(Clock::now() - start, kHangGuard);
        EXPECT_LT(peakResidentBytesSinceLast() - before, kMemoryGuard);
        ASSERT_EQ(opened.error, row.outcome.error)
            << "got \"" << service_->errorText(opened.error).value_or("?") << "\"";
        if (opened.error != platform::kMediaOk) {
            EXPECT_EQ(opened.value, 0u);
            EXPECT_EQ(descriptorsOn(file), 0u) << "a failed open left its file open";
            // Nor anything else: the server's connection may have let one of its own go.
            EXPECT_LE(openDescriptors(), descriptors)
                << "a failed open left a descriptor open; before:\n"
                << listing << "after:\n"
                << descriptorListing();
            return;
        }
        EXPECT_EQ(descriptorsOn(file), 1u) << "the open device does not hold its file";
        const auto length = service_->length(opened.value);
        ASSERT_EQ(length.error, platform::kMediaOk);
        EXPECT_GE(length.value, row.outcome.minMillis);
        EXPECT_LE(length.value, row.outcome.maxMillis);

        Notices notices{loop_};
        ASSERT_EQ(service_->play(opened.value, notices.handler()), platform::kMediaOk);
        loop_.runFor(std::chrono::milliseconds(length.value) + kHangGuard);
        EXPECT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
        EXPECT_EQ(service_->close(opened.value), platform::kMediaOk);
        // The file is let go on the decode thread, soon after close() returns.
        EXPECT_TRUE(heldAtMost(file, 0)) << "the closed device kept its file open";
    }
};

TEST_F(MpegHostileFileTest, CraftedStreamsFailCleanlyOrPlayWhatTheyHold)
{
    const auto frames = layer3Frames(cbr_);
    const auto tenFrames = [&] {
        return Bytes(cbr_.begin() + static_cast<std::ptrdiff_t>(frames[5].offset),
                     cbr_.begin() + static_cast<std::ptrdiff_t>(frames[15].offset));
    };
    const Mp3Fixtures::Tone low{440, 1, 0.5, 8000, 1};

    const Row rows[] = {
        // A tag of the largest size ID3v2 can state, really there (a hole in the file): it is
        // skipped by its size, never read into memory.
        {"id3-256mb.mp3",
         [&](const auto& f) {
             const std::uint32_t size = (1u << 28) - 1;
             writeAll(f, id3v2Header(size));
             std::filesystem::resize_file(f, 10 + std::uint64_t{size});
             std::ofstream(f, std::ios::binary | std::ios::app)
                 .write(reinterpret_cast<const char*>(cbr_.data()),
                        static_cast<std::streamsize>(cbr_.size()));
         },
         plays(990, 1010)},
        // A tag that claims more than the whole file: the audio is inside the claimed tag.
        {"id3-beyond-end.mp3",
         [&](const auto& f) {
             Bytes data = id3v2Header(static_cast<std::uint32_t>(cbr_.size() + 4096));
             append(data, cbr_);
             writeAll(f, data);
         },
         fails(kNotMpegAudio)},
        // Free format: no bit rate in the headers, the frame size found from the stream.
        {"free-format.mp3",
         [&](const auto& f) {
             std::filesystem::rename(files_.mp3("free.tmp", tone_, {"--freeformat", "-b", "320"}),
                                     f);
         },
         plays(990, 1010)},
        // MPEG 2.5, the lowest rate there is: 8 kHz mono at 8 kbit/s.
        {"mpeg25-8khz-mono.mp3",
         [&](const auto& f) {
             std::filesystem::rename(files_.mp3("low.tmp", low, {"-m", "m", "-b", "8"}), f);
         },
         plays(990, 1200)},
        // A Xing header that counts no frames, and one that counts 4 G frames of 4 GB: the
        // length comes from the frames themselves.
        {"xing-zero.mp3",
         [&](const auto& f) {
             Bytes data = vbr_;
             setXingCounts(data, 0, 0);
             writeAll(f, data);
         },
         plays(990, 1100)},
        {"xing-absurd.mp3",
         [&](const auto& f) {
             Bytes data = vbr_;
             setXingCounts(data, 0xFFFFFFFF, 0xFFFFFFFF);
             writeAll(f, data);
         },
         plays(990, 1100)},
        // Every frame's CRC wrong: the frames still play.
        {"bad-crc.mp3",
         [&](const auto& f) {
             Bytes data = crc_;
             for (const Frame& frame : layer3Frames(data)) {
                 data[frame.offset + 4] ^= 0xFF;
                 data[frame.offset + 5] ^= 0x5A;
             }
             writeAll(f, data);
         },
         plays(990, 1010)},
        // Valid headers with noise for the audio data behind them: decoding errors, not a stop.
        {"noise-in-frames.mp3",
         [&](const auto& f) {
             Bytes data = cbr_;
             const Bytes noise = Mp3Fixtures::randomBytes(data.size(), 11);
             for (const Frame& frame : frames)
                 if (frame.offset != 0)
                     std::copy(noise.begin() + static_cast<std::ptrdiff_t>(frame.offset + 4),
                               noise.begin() +
                                   static_cast<std::ptrdiff_t>(frame.offset + frame.size),
                               data.begin() + static_cast<std::ptrdiff_t>(frame.offset + 4));
             writeAll(f, data);
         },
         plays(990, 1010)},
        // Ten frames between two stretches of noise: only they play (10 x 1152 samples).
        {"junk-around-frames.mp3",
         [&](const auto& f) {
             Bytes data = Mp3Fixtures::randomBytes(32 * 1024, 21);
             append(data, tenFrames());
             append(data, Mp3Fixtures::randomBytes(32 * 1024, 22));
             writeAll(f, data);
         },
         plays(255, 270)},
        // The same frames behind a megabyte of noise: the search for a first frame gives up.
        {"frames-behind-1mb-junk.mp3",
         [&](const auto& f) {
             Bytes data = Mp3Fixtures::randomBytes(1024 * 1024, 23);
             append(data, tenFrames());
             writeAll(f, data);
         },
         fails(kNotMpegAudio)},
        // 20 GB of nothing (a sparse file): the search for a first frame gives up early.
        {"sparse-20gb.mp3",
         [&](const auto& f) {
             writeAll(f, {});
             std::filesystem::resize_file(f, kTwentyGigabytes);
         },
         fails(kNotMpegAudio)},
        // A real track followed by a 20 GB hole: the exact-length scan stops at the hole.
        {"track-then-20gb-hole.mp3",
         [&](const auto& f) {
             writeAll(f, cbr_);
             std::filesystem::resize_file(f, kTwentyGigabytes);
         },
         plays(990, 1010)},
        // Two links that point at each other.
        {"loop-a.mp3",
         [&](const auto& f) {
             std::filesystem::create_symlink("loop-b.mp3", f);
             std::filesystem::create_symlink("loop-a.mp3", files_.path("loop-b.mp3"));
         },
         fails(kFileNotFound)},
    };
    for (const Row& row : rows)
        check(row);
}

} // namespace
} // namespace ambrix::test
