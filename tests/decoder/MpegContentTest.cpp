// What is played of an MPEG file: only its frames, in one format, the same after a rewind.
#include "tests/decoder/DecoderSupport.h"
#include "tests/decoder/HandMadeFiles.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::sound::kNotMpegAudio;

// The frames of a CBR file, as (offset, size), from its headers (MPEG-1 layer III only).
std::vector<std::pair<std::size_t, std::size_t>> layer3Frames(const Bytes& data)
{
    static constexpr int kBitRates[] = {0,   32,  40,  48,  56,  64,  80,  96,
                                        112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    for (std::size_t at = 0;
         at + 4 <= data.size() && data[at] == 0xFF && (data[at + 1] & 0xFE) == 0xFA;) {
        const auto size = static_cast<std::size_t>(144000 * kBitRates[data[at + 2] >> 4] / 44100 +
                                                   ((data[at + 2] >> 1) & 1));
        if (size == 0)
            break;
        frames.emplace_back(at, size);
        at += size;
    }
    return frames;
}

Bytes slice(const Bytes& data, std::size_t from, std::size_t to)
{
    return {data.begin() + static_cast<std::ptrdiff_t>(from),
            data.begin() + static_cast<std::ptrdiff_t>(to)};
}

class MpegContentTest : public ::testing::Test {
protected:
    Mp3Fixtures files_;
};

TEST_F(MpegContentTest, ContentThatIsNotMpegAudioIsRefused)
{
    const Mp3Fixtures::Tone tone{440, 2, 0.9};
    const Bytes wav = readBytes(files_.wav("tone.wav", tone));
    Mp3Fixtures::run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16",
                      files_.path("noise.wav").string(), "synth", "2", "whitenoise"});
    const Bytes noise = readBytes(files_.path("noise.wav"));
    Bytes text;
    for (int line = 0; line < 2000; ++line)
        for (char c : std::string("Soundtrack for the second track, played every minute.\n"))
            text.push_back(static_cast<std::uint8_t>(c));
    Bytes avi{'R', 'I', 'F', 'F', 0x00, 0x10, 0, 0, 'A', 'V', 'I', ' '};
    avi.resize(4096);

    const std::pair<const char*, Bytes> rows[] = {
        // PCM without its header: full of byte pairs that look like frame syncs.
        {"pcm-tone.mp3", slice(wav, 44, wav.size())},
        {"pcm-noise.mp3", slice(noise, 44, noise.size())},
        {"random-1.mp3", Mp3Fixtures::randomBytes(256 * 1024, 1)},
        {"random-2.mp3", Mp3Fixtures::randomBytes(256 * 1024, 2)},
        {"random-3.mp3", Mp3Fixtures::randomBytes(256 * 1024, 3)},
        {"text.mp3", text},
        {"picture.mp3", Mp3Fixtures::png()},
        {"riff-avi.mp3", avi},
        {"empty.mp3", {}},
    };
    for (const auto& [name, data] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(openFile(files_.bytes(name, data)).error, kNotMpegAudio);
    }
}

TEST_F(MpegContentTest, JunkInsideAStreamIsNotPlayed)
{
    // Junk in the middle of a tone, full of lone frame headers of every kind: none of them may
    // be decoded, or their noise is heard.
    Bytes data = readBytes(files_.mp3("tone.mp3", {440, 2, 0.5}, {"--cbr", "-b", "128"}));
    const auto frames = layer3Frames(data);
    ASSERT_GT(frames.size(), 60u);
    Bytes junk = Mp3Fixtures::randomBytes(40000, 9);
    const Bytes headers[] = {{0xFF, 0xFB, 0x90, 0x64},
                             {0xFF, 0xF3, 0x42, 0xC4},
                             {0xFF, 0xFD, 0xA0, 0x04},
                             {0xFF, 0xFF, 0x16, 0x16},
                             {0xFF, 0xFB, 0x52, 0xC0}};
    for (std::size_t at = 100, i = 0; at + 4 < junk.size(); at += 733, ++i)
        std::copy(headers[i % 5].begin(), headers[i % 5].end(),
                  junk.begin() + static_cast<std::ptrdiff_t>(at));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(frames[40].first), junk.begin(),
                junk.end());
    auto opened = openFile(files_.bytes("junk-inside.mp3", data));
    ASSERT_EQ(opened.error, kMediaOk);
    const Pcm pcm = decodeAll(*opened.decoder);
    EXPECT_NEAR(static_cast<double>(pcm.frames()) / 44100, 2.0, 0.05);
    const double seconds = static_cast<double>(pcm.frames()) / 44100;
    EXPECT_NEAR(toneAmplitude(pcm, 440, 0, seconds), 0.5, 0.05);
    for (const double other : {1000.0, 2500.0, 5000.0, 9000.0})
        EXPECT_LT(toneAmplitude(pcm, other, 0, seconds), 0.002) << other << " Hz";
}

TEST_F(MpegContentTest, FramesInAnotherFormatKeepTheirPitch)
{
    // 2 s of 440 Hz as 44.1 kHz stereo, then 2 s of 880 Hz as 22.05 kHz mono, joined.
    Bytes joined =
        readBytes(files_.mp3("first.mp3", {440, 2, 0.5, 44100, 2}, {"--cbr", "-b", "128"}));
    const Bytes second =
        readBytes(files_.mp3("second.mp3", {880, 2, 0.5, 22050, 1}, {"--cbr", "-b", "64"}));
    joined.insert(joined.end(), second.begin(), second.end());
    auto opened = openFile(files_.bytes("joined.mp3", joined));
    ASSERT_EQ(opened.error, kMediaOk);
    EXPECT_EQ(opened.decoder->rate(), 44100u);
    EXPECT_EQ(opened.decoder->channels(), 2);
    const std::uint64_t length = opened.decoder->lengthFrames();
    const Pcm pcm = decodeAll(*opened.decoder);
    // Played at its own rate, the second half would be twice as fast: 1760 Hz, over in 1 s.
    EXPECT_NEAR(static_cast<double>(pcm.frames()) / 44100, 4.0, 0.1);
    EXPECT_NEAR(static_cast<double>(length), static_cast<double>(pcm.frames()), 2 * 1152);
    for (unsigned channel = 0; channel < 2; ++channel) {
        EXPECT_NEAR(toneAmplitude(pcm, 440, 0.3, 1.7, channel), 0.5, 0.05);
        EXPECT_LT(toneAmplitude(pcm, 880, 0.3, 1.7, channel), 0.02);
        EXPECT_NEAR(toneAmplitude(pcm, 880, 2.4, 3.7, channel), 0.5, 0.05);
        EXPECT_LT(toneAmplitude(pcm, 1760, 2.4, 3.7, channel), 0.02);
        EXPECT_LT(toneAmplitude(pcm, 440, 2.4, 3.7, channel), 0.02);
    }
}

TEST_F(MpegContentTest, RewindGivesWhatOpenGave)
{
    const Mp3Fixtures::Tone tone{440, 1.5};
    Bytes junky = Mp3Fixtures::randomBytes(20000, 7);
    const Bytes cbr = readBytes(files_.mp3("cbr.mp3", tone, {"--cbr", "-b", "128"}));
    junky.insert(junky.end(), cbr.begin(), cbr.end());
    const Bytes tail = Mp3Fixtures::randomBytes(5000, 8);
    junky.insert(junky.begin() + 30000, tail.begin(), tail.end());
    const std::filesystem::path rows[] = {
        // Found by the fuzzer: a Xing frame, then frames and junk.
        std::filesystem::path(AMBRIX_SOURCE_DIR) / "fuzz/corpus/fuzz_mpeg/rewind-mismatch.mp3",
        files_.path("cbr.mp3"),
        files_.mp3("vbr.mp3", tone, {"-V", "4"}),
        files_.mp2("layer2.mp2", tone),
        files_.bytes("junk-between.mp3", junky),
    };
    for (const auto& file : rows) {
        SCOPED_TRACE(file.filename().string());
        auto opened = openFile(file);
        ASSERT_EQ(opened.error, kMediaOk);
        auto& decoder = *opened.decoder;
        const Pcm first = decodeAll(decoder);
        EXPECT_EQ(first.frames(), decoder.lengthFrames());
        decoder.rewind();
        EXPECT_EQ(decodeAll(decoder, 4096).samples, first.samples) << "after the end";
        // From part-way through, too.
        decoder.rewind();
        std::vector<std::uint8_t> some(1000 * decoder.frameBytes());
        decoder.read(some.data(), some.size());
        decoder.rewind();
        EXPECT_EQ(decodeAll(decoder).samples, first.samples) << "part-way";
    }
}

TEST_F(MpegContentTest, FilesOfAFewFramesPlayWhatTheyHold)
{
    const Bytes cbr = readBytes(files_.mp3("cbr.mp3", {440, 1}, {"--cbr", "-b", "128"}));
    const auto frames = layer3Frames(cbr);
    ASSERT_GT(frames.size(), 10u);
    // Three frames from the middle, with no Info frame: all 3 x 1152 samples play.
    const auto three = files_.bytes("three.mp3", slice(cbr, frames[10].first, frames[13].first));
    // One frame of layer II at 44.1 kHz (sox makes a 20 ms tone into a single frame).
    const auto one = files_.mp2("one.mp2", {440, 0.02});
    ASSERT_EQ(std::filesystem::file_size(one) % 626, 0u);
    ASSERT_LE(std::filesystem::file_size(one), 627u);
    const std::pair<std::filesystem::path, std::uint64_t> rows[] = {{three, 3 * 1152}, {one, 1152}};
    for (const auto& [file, length] : rows) {
        SCOPED_TRACE(file.filename().string());
        auto opened = openFile(file);
        ASSERT_EQ(opened.error, kMediaOk);
        EXPECT_EQ(opened.decoder->lengthFrames(), length);
        const Pcm pcm = decodeAll(*opened.decoder);
        ASSERT_EQ(pcm.frames(), length);
        const auto loudest = std::max_element(pcm.samples.begin(), pcm.samples.end());
        EXPECT_GT(*loudest, 8000) << "the frames decoded to silence";
    }
    const Pcm reference = mpg123Reference(three, files_.dir());
    auto opened = openFile(three);
    const Pcm pcm = decodeAll(*opened.decoder);
    ASSERT_EQ(pcm.frames(), reference.frames());
    EXPECT_LE(maxDifference(pcm, reference), 1);
}

TEST_F(MpegContentTest, FramesThatDecodeToNothingAreRefused)
{
    // Found by the fuzzer: runs of frames whose headers agree, and not a sample in them.
    const auto file = std::filesystem::path(AMBRIX_SOURCE_DIR) /
                      "fuzz/corpus/fuzz_mpeg/frames-that-decode-to-nothing.mp3";
    EXPECT_EQ(openFile(file).error, platform::sound::kUnsupportedStream);
}

TEST_F(MpegContentTest, FewFramesAmongOtherBytesAreNotTakenForAudio)
{
    const Bytes cbr = readBytes(files_.mp3("cbr.mp3", {440, 1}, {"--cbr", "-b", "128"}));
    const auto frames = layer3Frames(cbr);
    const Bytes two = slice(cbr, frames[10].first, frames[12].first);
    const Bytes junk = Mp3Fixtures::randomBytes(3000, 5);
    Bytes before = junk;
    before.insert(before.end(), two.begin(), two.end());
    Bytes after = two;
    after.insert(after.end(), junk.begin(), junk.end());
    EXPECT_EQ(openFile(files_.bytes("junk-then-two.mp3", before)).error, kNotMpegAudio);
    EXPECT_EQ(openFile(files_.bytes("two-then-junk.mp3", after)).error, kNotMpegAudio);
    // The same two frames alone, or before an ID3v1 tag, are the whole file: they play.
    Bytes tagged = two;
    Bytes tag(128, 0);
    std::copy_n("TAG", 3, tag.begin());
    tagged.insert(tagged.end(), tag.begin(), tag.end());
    EXPECT_EQ(openFile(files_.bytes("two.mp3", two)).error, kMediaOk);
    EXPECT_EQ(openFile(files_.bytes("two-tagged.mp3", tagged)).error, kMediaOk);
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes text(const std::string& s)
{
    return {s.begin(), s.end()};
}

// The file plays as that many frames of 1152 samples, or where that is none, it is refused.
void expectFramesPlayed(const std::filesystem::path& file, std::uint64_t frames)
{
    SCOPED_TRACE(file.filename().string());
    auto opened = openFile(file);
    if (frames == 0) {
        EXPECT_EQ(opened.error, kNotMpegAudio);
        return;
    }
    ASSERT_EQ(opened.error, kMediaOk);
    EXPECT_EQ(opened.decoder->lengthFrames(), frames * 1152);
    EXPECT_EQ(decodeAll(*opened.decoder).frames(), frames * 1152);
}

TEST_F(MpegContentTest, ShortRunsPlayOnlyWhereNothingElseIsAround)
{
    // Three agreeing frames are audio wherever they are; fewer only where they are the whole
    // content, up to a trailing tag or fewer stray bytes than a header has.
    const SilentFrame frame{SilentFrame::Mpeg1, 3, 1, 9}; // 48 kHz, 384 bytes
    const Bytes one = frame.bytes();
    const Bytes two = joined({frame, frame});
    const Bytes three = joined({frame, frame, frame});
    const Bytes junk = Mp3Fixtures::randomBytes(3000, 11);
    Bytes tag(128, 0);
    std::copy_n("TAG", 3, tag.begin());
    const struct {
        const char* name;
        Bytes data;
        std::uint64_t frames; // 0: refused
    } rows[] = {
        {"junk, three frames, junk", concat({junk, three, junk}), 3},
        {"junk, two frames, junk", concat({junk, two, junk}), 0},
        {"two frames, 3 stray bytes", concat({two, text("abc")}), 2},
        {"two frames, 4 stray bytes", concat({two, text("abcd")}), 0},
        {"one frame, 3 stray bytes", concat({one, text("abc")}), 1},
        {"one frame, 4 stray bytes", concat({one, text("abcd")}), 0},
        {"two frames, ID3v1", concat({two, tag}), 2},
        {"two frames, APE", concat({two, text("APETAGEX"), Bytes(24, 0)}), 2},
        {"two frames, Lyrics3", concat({two, text("LYRICSBEGIN"), text("words")}), 2},
        {"two frames, ID3v2", concat({two, id3v2Tag(200)}), 2},
        {"two frames, no tag", concat({two, text("TAB"), Bytes(125, 0)}), 0},
    };
    for (const auto& row : rows)
        expectFramesPlayed(files_.bytes(std::string(row.name) + ".mp3", row.data), row.frames);
}

TEST_F(MpegContentTest, AudioIsLookedForWithin256KiBOfTheLastFound)
{
    // Gaps of bytes with no header in them: before the first run (counted from where the
    // content begins, past the tag) and between two runs.
    constexpr std::size_t kReach = 256 * 1024;
    const Bytes ten = joined(std::vector<SilentFrame>(10, {SilentFrame::Mpeg1, 3, 1, 9}));
    const Bytes tag = id3v2Tag(1000);
    const struct {
        const char* name;
        Bytes data;
        std::uint64_t frames; // 0: refused
    } rows[] = {
        {"a tag, a gap a byte short of the reach, frames", concat({tag, Bytes(kReach - 1, 0), ten}),
         10},
        {"a tag, a gap as long as the reach, frames", concat({tag, Bytes(kReach, 0), ten}), 0},
        {"frames, a gap a byte short of the reach, frames",
         concat({ten, Bytes(kReach - 1, 0), ten}), 20},
        {"frames, a gap as long as the reach, frames", concat({ten, Bytes(kReach, 0), ten}), 10},
    };
    for (const auto& row : rows)
        expectFramesPlayed(files_.bytes(std::string(row.name) + ".mp3", row.data), row.frames);
}

} // namespace
} // namespace ambrix::test
