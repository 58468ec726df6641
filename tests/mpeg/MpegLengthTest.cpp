/*
 * Encodes generated tones to MPEG files and compares the length the media service reports with the
 * number of samples in the audio. The tests vary the headers, the sample rate and channels, and
 * the file name, and pass each file to one shared helper. That helper opens the file, checks its
 * length and idle state, and closes it again.
 */
#include "tests/mpeg/SoundTest.h"

#include <cstdlib>
#include <optional>

namespace ambrix::test {
namespace {

constexpr std::int64_t kFrameSamples = 1152;

class MpegLengthTest : public SoundTest {
protected:
    // The length the service reports, in sample frames of the tone's rate (from milliseconds,
    // so within one millisecond's worth).
    // `truth` is the tone's own length unless given: a file without gapless information
    // (no Xing/Info frame) plays the encoder's delay and padding too.
    void expectLength(const std::filesystem::path& file, const Mp3Fixtures::Tone& tone,
                      const std::string& row, std::optional<std::uint64_t> given = std::nullopt)
    {
        const auto device = openOk(file);
        const auto length = service_->length(device);
        // A failure here leaves only this helper, so the calling test still goes on to its next
        // file.
        ASSERT_EQ(length.error, platform::kMediaOk) << row;
        const auto truth = static_cast<std::int64_t>(given.value_or(tone.frames()));
        // Milliseconds become sample frames: 2500 ms at 22050 Hz gives 55125, with a tolerance of
        // 1152 + 22 = 1174.
        const auto reported = static_cast<std::int64_t>(length.value) * tone.rate / 1000;
        EXPECT_LE(std::llabs(reported - truth), kFrameSamples + tone.rate / 1000)
            << row << ": " << length.value << " ms for " << truth << " samples at " << tone.rate;
        EXPECT_EQ(service_->position(device).value, 0u) << row;
        EXPECT_EQ(service_->mode(device).value, platform::MediaMode::Stopped) << row;
        EXPECT_EQ(service_->close(device), platform::kMediaOk) << row;
    }
};

TEST_F(MpegLengthTest, ExactWhateverTheHeadersSay)
{
    const Mp3Fixtures::Tone tone{440, 7.3};
    expectLength(files_.mp3("cbr.mp3", tone, {"--cbr", "-b", "128"}), tone, "CBR");
    expectLength(files_.mp3("vbr.mp3", tone, {"-V", "4"}), tone, "VBR with Xing");
    const auto bare = files_.mp3("vbr-bare.mp3", tone, {"-V", "4", "-t"});
    const std::uint64_t decoded = files_.decodedFrames(bare, tone.channels);
    // The decoded count becomes the expected length below, so it must first be plausible itself:
    // under three frames more than the tone.
    ASSERT_LT(decoded, tone.frames() + 3 * kFrameSamples);
    expectLength(bare, tone, "VBR without Xing", decoded);
    const auto tagged = files_.mp3("tagged.mp3", tone, {"--cbr", "-b", "192"});
    // At 192 kbit/s these 3 MB would count as about 131 s of audio if the length were estimated
    // from the whole file size.
    Mp3Fixtures::prependId3v2(tagged, 3 * 1024 * 1024);
    expectLength(tagged, tone, "behind a 3 MB ID3v2 tag");
    expectLength(files_.mp2("layer2.mp2", tone), tone, "layer II");
}

TEST_F(MpegLengthTest, OwnRateAndChannels)
{
    const Mp3Fixtures::Tone mono{440, 2.5, 0.5, 22050, 1};
    expectLength(files_.mp3("mono22.mp3", mono, {"--cbr", "-b", "64"}), mono, "mono 22.05 kHz");
    const Mp3Fixtures::Tone stereo48{440, 2.5, 0.5, 48000, 2};
    expectLength(files_.mp3("st48.mp3", stereo48, {"-V", "2"}), stereo48, "stereo 48 kHz");
}

TEST_F(MpegLengthTest, DeviceIsChosenByExtensionInAnyCase)
{
    const Mp3Fixtures::Tone tone{440, 1};
    const auto source = files_.mp3("source.mp3", tone, {"--cbr", "-b", "128"});
    for (const char* name :
         {"a.mp3", "b.MP3", "c.Mp3", "d.mp2", "e.MP2", "f.mp1", "g.mpa", "h.MPA", "i.x.mp3"}) {
        // The bytes are identical under each name, so a differing result can only come from the
        // name.
        std::filesystem::copy_file(source, files_.path(name));
        expectLength(files_.path(name), tone, name);
    }
}

} // namespace
} // namespace ambrix::test
