// Every MPEG file decodes as mpg123 itself decodes it.
#include "tests/decoder/DecoderSupport.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/mpeg/MpegErrors.h"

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

} // namespace
} // namespace ambrix::test
