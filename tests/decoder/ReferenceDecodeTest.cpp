// Every MPEG file decodes as mpg123 itself decodes it.
#include "tests/decoder/DecoderSupport.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

namespace ambrix::test {
namespace {

// Same sample count, same format, and the same samples; off by one at most, as the mpg123
// program rounds a few samples of some low-rate streams differently from its library.
void expectAsMpg123(const std::filesystem::path& file, const std::filesystem::path& scratch)
{
    SCOPED_TRACE(file.filename().string());
    auto opened = openFile(file);
    ASSERT_EQ(opened.error, platform::kMediaOk);
    const Pcm pcm = decodeAll(*opened.decoder);
    const Pcm reference = mpg123Reference(file, scratch);
    EXPECT_EQ(pcm.rate, reference.rate);
    EXPECT_EQ(pcm.channels, reference.channels);
    ASSERT_EQ(pcm.frames(), reference.frames());
    EXPECT_LE(maxDifference(pcm, reference), pcm.rate == 44100 ? 0 : 1);
}

TEST(ReferenceDecode, GeneratedFilesOfEveryKind)
{
    Mp3Fixtures files;
    const Mp3Fixtures::Tone tone{440, 2.2};
    const auto tagged =
        files.mp3("tagged.mp3", tone, {"--cbr", "-b", "192", "--add-id3v2", "--tt", "A title"});
    Mp3Fixtures::prependId3v2(tagged, 50000);
    const std::filesystem::path rows[] = {
        files.mp3("cbr.mp3", tone, {"--cbr", "-b", "128"}),
        files.mp3("vbr.mp3", tone, {"-V", "4"}),
        files.mp3("vbr-bare.mp3", tone, {"-V", "4", "-t"}),
        files.mp3("crc.mp3", tone, {"--cbr", "-b", "128", "-p"}),
        files.mp3("free.mp3", tone, {"--freeformat", "-b", "320"}),
        files.mp3("mono22.mp3", {440, 2.2, 0.5, 22050, 1}, {"--cbr", "-b", "64"}),
        files.mp3("stereo48.mp3", {440, 2.2, 0.5, 48000, 2}, {"-V", "2"}),
        files.mp3("mono8.mp3", {440, 2.2, 0.5, 8000, 1}, {"-m", "m", "-b", "8"}),
        files.mp2("layer2.mp2", tone),
        tagged,
    };
    for (const auto& file : rows)
        expectAsMpg123(file, files.dir());
}

TEST(ReferenceDecode, LayersIIAndIIIAtEveryRateTheirEncodersMake)
{
    // lame's layer III at the nine rates of MPEG-1, 2 and 2.5, and twolame's layer II at the six
    // of MPEG-1 and 2; those at 44.1, 22.05 and 11.025 kHz pad some of their frames.
    Mp3Fixtures files;
    const std::pair<int, const char*> rates[] = {{8000, "8"},   {11025, "11.025"}, {12000, "12"},
                                                 {16000, "16"}, {22050, "22.05"},  {24000, "24"},
                                                 {32000, "32"}, {44100, "44.1"},   {48000, "48"}};
    for (const auto& [rate, kHz] : rates) {
        const Mp3Fixtures::Tone tone{440, 1.2, 0.5, rate, rate < 32000 ? 1 : 2};
        // lame would choose a lower rate for a low bit rate: it is told to keep the tone's. The
        // bit rates leave room in a frame for lame's Info frame, which it leaves out of smaller
        // frames.
        const char* bitRate = rate < 16000 ? "40" : rate < 32000 ? "80" : "96";
        std::vector<std::filesystem::path> made{
            files.mp3("layer3-" + std::to_string(rate) + ".mp3", tone,
                      {"--cbr", "-b", bitRate, "--resample", kHz})};
        if (rate >= 16000)
            made.push_back(files.mp2("layer2-" + std::to_string(rate) + ".mp2", tone));
        for (const auto& file : made) {
            SCOPED_TRACE(file.filename().string());
            expectAsMpg123(file, files.dir());
            auto opened = openFile(file);
            ASSERT_EQ(opened.error, platform::kMediaOk);
            EXPECT_EQ(opened.decoder->rate(), static_cast<std::uint32_t>(rate));
            const Pcm pcm = decodeAll(*opened.decoder);
            // lame's Info frame gives the exact length; twolame's frames end on a whole frame.
            if (file.extension() == ".mp3")
                EXPECT_EQ(pcm.frames(), tone.frames());
            else
                EXPECT_EQ(pcm.frames() % 1152, 0u);
            EXPECT_GE(pcm.frames(), tone.frames());
            EXPECT_NEAR(toneAmplitude(pcm, 440, 0.3, 1.0), 0.5, 0.1);
        }
    }
}

} // namespace
} // namespace ambrix::test
