// WAV content under an MPEG name plays as the WAV it is.
#include "tests/decoder/DecoderSupport.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/mpeg/MpegErrors.h"

#include <gtest/gtest.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;

struct WavRow {
    const char* name;
    std::vector<std::string> encoding; // sox's output options
    int rate;
    int channels;
};

// Makes a WAV file of a 440 Hz tone at half scale, 1.5 s, with sox.
std::filesystem::path makeWav(Mp3Fixtures& files, const WavRow& row)
{
    const auto file = files.path(row.name);
    std::vector<std::string> argv{"sox", "-n", "-r", std::to_string(row.rate),
                                  "-c", std::to_string(row.channels)};
    argv.insert(argv.end(), row.encoding.begin(), row.encoding.end());
    for (const char* arg : {"-t", "wav"})
        argv.emplace_back(arg);
    argv.push_back(file.string());
    for (const char* arg : {"synth", "1.5", "sine", "440", "vol", "0.5"})
        argv.emplace_back(arg);
    Mp3Fixtures::run(argv);
    return file;
}

TEST(WavContent, PlaysAsItsToneInItsOwnFormat)
{
    Mp3Fixtures files;
    const WavRow rows[] = {
        {"pcm16-stereo.mp3", {"-b", "16"}, 44100, 2},
        {"pcm8-mono.MP3", {"-b", "8", "-e", "unsigned-integer"}, 22050, 1},
        {"pcm24-stereo.mp2", {"-b", "24"}, 48000, 2},
        {"pcm32-mono.mp3", {"-b", "32", "-e", "signed-integer"}, 16000, 1},
        {"float-stereo.mpa", {"-b", "32", "-e", "floating-point"}, 44100, 2},
    };
    for (const WavRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto opened = openFile(makeWav(files, row));
        ASSERT_EQ(opened.error, kMediaOk);
        auto& decoder = *opened.decoder;
        EXPECT_EQ(decoder.rate(), static_cast<std::uint32_t>(row.rate));
        EXPECT_EQ(decoder.channels(), row.channels);
        const auto frames = static_cast<std::uint64_t>(1.5 * row.rate);
        EXPECT_EQ(decoder.lengthFrames(), frames);
        const Pcm pcm = decodeAll(decoder);
        EXPECT_EQ(pcm.frames(), frames);
        for (unsigned channel = 0; channel < pcm.channels; ++channel) {
            EXPECT_NEAR(toneAmplitude(pcm, 440, 0.2, 1.2, channel), 0.5, 0.02);
            // Noise, or the tone at another speed, would put sound elsewhere.
            EXPECT_LT(toneAmplitude(pcm, 880, 0.2, 1.2, channel), 0.01);
            EXPECT_LT(toneAmplitude(pcm, 220, 0.2, 1.2, channel), 0.01);
        }
        decoder.rewind();
        EXPECT_EQ(decodeAll(decoder).samples, pcm.samples) << "rewind gave other audio";
    }
}

TEST(WavContent, BehindAnId3v2TagToo)
{
    Mp3Fixtures files;
    const auto file = makeWav(files, {"tagged.mp3", {"-b", "16"}, 44100, 2});
    Mp3Fixtures::prependId3v2(file, 20000);
    auto opened = openFile(file);
    ASSERT_EQ(opened.error, kMediaOk);
    EXPECT_EQ(opened.decoder->lengthFrames(), 66150u);
    EXPECT_NEAR(toneAmplitude(decodeAll(*opened.decoder), 440, 0.2, 1.2), 0.5, 0.02);
}

TEST(WavContent, WavItCannotPlayIsRefused)
{
    Mp3Fixtures files;
    const auto six = makeWav(files, {"six.mp3", {"-b", "16"}, 44100, 6});
    EXPECT_EQ(openFile(six).error, platform::mpeg::kUnsupportedStream);
    // A header that promises a WAV file, and nothing behind it.
    auto header = readBytes(six);
    header.resize(20);
    EXPECT_EQ(openFile(files.bytes("cut.mp3", header)).error, platform::mpeg::kNotMpegAudio);
}

} // namespace
} // namespace ambrix::test
