// WAV content under an MPEG name plays as the WAV it is.
#include "tests/decoder/DecoderSupport.h"
#include "tests/decoder/HandMadeFiles.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::sound::kNotMpegAudio;
using platform::sound::kUnsupportedStream;

// Writes WAV files under MPEG extensions, opens them with openFile and checks what the decoder
// reports and plays. Files described by WavRow are made by sox and judged by the pitch and level
// of their tone. Files built with wavFile from a WavFormat and raw bytes are judged by exact
// samples, or by the error at the limits of what plays. The helpers pcm, floats and doubles turn
// sample values into the little-endian bytes that wavFile wraps.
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
    // sox reads its arguments by position: -n stands for an empty input, the options before the
    // file name describe the output, and what follows the name is the effect chain. The first row
    // becomes sox -n -r 44100 -c 2 -b 16 -t wav pcm16-stereo.mp3 synth 1.5 sine 440 vol 0.5, with
    // the file's full path.
    std::vector<std::string> argv{
        "sox", "-n", "-r", std::to_string(row.rate), "-c", std::to_string(row.channels)};
    argv.insert(argv.end(), row.encoding.begin(), row.encoding.end());
    // Without an explicit type sox would choose the format from the MPEG extension and not write a
    // WAV file.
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
        // The rates in the table are even, so one and a half seconds is a whole number of frames:
        // 22050 Hz gives 33075.
        const auto frames = static_cast<std::uint64_t>(1.5 * row.rate);
        EXPECT_EQ(decoder.lengthFrames(), frames);
        const Pcm pcm = decodeAll(decoder);
        EXPECT_EQ(pcm.frames(), frames);
        for (unsigned channel = 0; channel < pcm.channels; ++channel) {
            // The expected level is the vol 0.5 that makeWav asks for, measured in each channel by
            // itself so that one bad channel cannot hide behind a good one.
            EXPECT_NEAR(toneAmplitude(pcm, 440, 0.2, 1.2, channel), 0.5, 0.02);
            // Noise, or the tone at another speed, would put sound elsewhere.
            EXPECT_LT(toneAmplitude(pcm, 880, 0.2, 1.2, channel), 0.01);
            EXPECT_LT(toneAmplitude(pcm, 220, 0.2, 1.2, channel), 0.01);
        }
        // The decoder stands at its end here, so equal samples mean that rewind goes back to the
        // very first frame.
        decoder.rewind();
        EXPECT_EQ(decodeAll(decoder).samples, pcm.samples) << "rewind gave other audio";
    }
}

TEST(WavContent, BehindAnId3v2TagToo)
{
    Mp3Fixtures files;
    const auto file = makeWav(files, {"tagged.mp3", {"-b", "16"}, 44100, 2});
    // The tag is put in front of the finished file, so the RIFF header no longer starts at byte 0
    // and has to be found behind it.
    Mp3Fixtures::prependId3v2(file, 20000);
    auto opened = openFile(file);
    ASSERT_EQ(opened.error, kMediaOk);
    // 1.5 s at 44100 Hz; the tag's 20000 bytes must not count as sound.
    EXPECT_EQ(opened.decoder->lengthFrames(), 66150u);
    EXPECT_NEAR(toneAmplitude(decodeAll(*opened.decoder), 440, 0.2, 1.2), 0.5, 0.02);
}

TEST(WavContent, WavItCannotPlayIsRefused)
{
    Mp3Fixtures files;
    // Six channels make a valid WAV file that is beyond what plays, hence an error other than the
    // one for content that is no audio.
    const auto six = makeWav(files, {"six.mp3", {"-b", "16"}, 44100, 6});
    EXPECT_EQ(openFile(six).error, platform::sound::kUnsupportedStream);
    // A header that promises a WAV file, and nothing behind it.
    auto header = readBytes(six);
    // Twelve bytes of RIFF header and eight of the fmt chunk's own header: the file ends just
    // before the first field that describes the sound.
    header.resize(20);
    EXPECT_EQ(openFile(files.bytes("cut.mp3", header)).error, platform::sound::kNotMpegAudio);
}

// Samples of `bytes` bytes each, little-endian, as a WAV file's data.
Bytes pcm(const std::vector<std::int64_t>& samples, int bytes)
{
    Bytes out;
    // The cast keeps the two's complement bits of a negative sample, and the low bytes are the
    // ones written: -192 in three bytes is 40 FF FF.
    for (const std::int64_t sample : samples)
        putLe(out, static_cast<std::uint64_t>(sample), bytes);
    return out;
}

Bytes floats(const std::vector<float>& samples)
{
    Bytes out;
    // The bit pattern is written, not the value converted to an integer, which would turn 0.5 into
    // 0. 1.0f is 0x3F800000 and so becomes 00 00 80 3F.
    for (const float sample : samples)
        putLe(out, std::bit_cast<std::uint32_t>(sample), 4);
    return out;
}

Bytes doubles(const std::vector<double>& samples)
{
    Bytes out;
    for (const double sample : samples)
        putLe(out, std::bit_cast<std::uint64_t>(sample), 8);
    return out;
}

TEST(WavContent, EverySampleFormatIsScaledToSixteenBitsExactly)
{
    // Full scale is full scale whatever the file's sample size: an n-bit sample v plays as
    // v / 2^(n-16) rounded to the nearest, and what lies beyond full scale is held at it.
    constexpr float kLsb = 1.0f / 32768;
    struct Row {
        const char* name;
        // Tag, channels, rate and bits. Tag 1 is integer PCM and 3 is IEEE float; 0xFFFE is the
        // extensible form, where a longer header says which of the two the samples are.
        WavFormat format;
        Bytes data;
        std::vector<std::int16_t> expected;
    };
    // In 24 bits, 192 / 256 is 0.75 and gives 1, while 64 / 256 is 0.25 and gives 0; cutting off
    // the low byte would give 0 for both. 0x7FFFFF rounds up to 32768 and is held at 32767, as is
    // a float of 1.0. Eight-bit samples are unsigned around 0x80: 0x81 gives 256, and 0xFF gives
    // 127 * 256 = 32512, short of full scale.
    const Row rows[] = {
        {"unsigned 8-bit",
         {1, 1, 8000, 8},
         {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF},
         {-32768, -32512, -256, 0, 256, 32512}},
        {"16-bit",
         {1, 1, 8000, 16},
         pcm({-32768, -1, 0, 1, 12345, 32767}, 2),
         {-32768, -1, 0, 1, 12345, 32767}},
        {"16-bit stereo",
         {1, 2, 8000, 16},
         pcm({-32768, 32767, 300, -300, 0, 7}, 2),
         {-32768, 32767, 300, -300, 0, 7}},
        {"24-bit",
         {1, 1, 8000, 24},
         pcm({-0x800000, -0x123456, -192, 64, 192, 0x123456, 0x7FFFFF}, 3),
         {-32768, -4660, -1, 0, 1, 4660, 32767}},
        {"32-bit",
         {1, 1, 8000, 32},
         pcm({-0x80000000LL, -0x12345600, -49152, 16384, 49152, 0x12345600, 0x7FFFFF00}, 4),
         {-32768, -4660, -1, 0, 1, 4660, 32767}},
        {"32-bit float",
         {3, 1, 8000, 32},
         floats(
             {-3.0f, -1.0f, -0.25f, -0.75f * kLsb, 0.25f * kLsb, 0.75f * kLsb, 0.5f, 1.0f, 1.5f}),
         {-32768, -32768, -8192, -1, 0, 1, 16384, 32767, 32767}},
        {"64-bit float",
         {3, 1, 8000, 64},
         doubles({-1.0, -0.25, -0.75 / 32768, 0.75 / 32768, 0.5, 1.0, 2.0}),
         {-32768, -8192, -1, 1, 16384, 32767, 32767}},
        {"extensible 24-bit",
         {0xFFFE, 2, 8000, 24},
         pcm({-0x800000, 0x7FFFFF, 192, -192}, 3),
         {-32768, 32767, 1, -1}},
        {"extensible float",
         {0xFFFE, 1, 8000, 32, true},
         floats({-1.0f, 0.5f, 1.0f}),
         {-32768, 16384, 32767}},
    };
    Mp3Fixtures files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto opened =
            openFile(files.bytes(std::string(row.name) + ".mp3", wavFile(row.format, row.data)));
        ASSERT_EQ(opened.error, kMediaOk);
        EXPECT_EQ(opened.decoder->channels(), row.format.channels);
        // Whole vectors are compared, so a missing or extra sample fails as well as a wrong one,
        // and there is no tolerance.
        EXPECT_EQ(decodeAll(*opened.decoder).samples, row.expected);
    }
}

TEST(WavContent, RatesChannelsAndSizesAtTheEdgesOfWhatPlays)
{
    // 1 to 384 kHz, mono or stereo; the smallest file holds one sample frame.
    struct Row {
        const char* name;
        WavFormat format;
        std::size_t frames;
        std::size_t cut = 0; // bytes taken off the file's end
        platform::MediaError error = kMediaOk;
    };
    // The rates come in pairs one hertz apart on either side of each limit. Two errors are told
    // apart: kUnsupportedStream for a sound format outside the limits, and kNotMpegAudio where the
    // header gives no channel or the data holds no whole sample frame.
    const Row rows[] = {
        {"999 Hz", {1, 1, 999, 16}, 100, 0, kUnsupportedStream},
        {"1000 Hz", {1, 1, 1000, 16}, 100},
        {"384000 Hz", {1, 2, 384000, 16}, 1000},
        {"384001 Hz", {1, 2, 384001, 16}, 1000, 0, kUnsupportedStream},
        {"no channel", {1, 0, 8000, 16}, 100, 0, kNotMpegAudio},
        {"three channels", {1, 3, 8000, 16}, 100, 0, kUnsupportedStream},
        {"one 8-bit sample", {1, 1, 8000, 8}, 1},
        {"no sample", {1, 1, 8000, 8}, 0, 0, kNotMpegAudio},
        {"one 16-bit sample", {1, 1, 8000, 16}, 1},
        {"a byte of a 16-bit sample", {1, 1, 8000, 16}, 1, 1, kNotMpegAudio},
        {"one stereo frame", {1, 2, 8000, 16}, 1},
        {"a byte short of a stereo frame", {1, 2, 8000, 16}, 1, 1, kNotMpegAudio},
        {"one 64-bit frame", {3, 2, 8000, 64}, 1},
        {"a byte short of a 64-bit frame", {3, 2, 8000, 64}, 1, 1, kNotMpegAudio},
    };
    Mp3Fixtures files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t sampleBytes = row.format.bits / 8u;
        // The row without channels still gets data, 100 * 1 * 2 = 200 bytes, so it is refused for
        // its channel count and not for being empty.
        Bytes data(row.frames * std::max<std::size_t>(row.format.channels, 1) * sampleBytes);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 7 + 1);
        Bytes file = wavFile(row.format, data);
        // The cut comes after the header is built, so the header was made for the full data. A
        // 64-bit stereo frame takes 2 * 8 = 16 bytes; one byte less leaves 15 and no whole frame
        // to play.
        file.resize(file.size() - row.cut);
        auto opened = openFile(files.bytes(std::string(row.name) + ".mp3", file));
        ASSERT_EQ(opened.error, row.error);
        // A refused file ends its row here, since the checks below need a decoder.
        if (row.error != kMediaOk)
            continue;
        EXPECT_EQ(opened.decoder->rate(), row.format.rate);
        EXPECT_EQ(opened.decoder->channels(), row.format.channels);
        // The length is asked for before anything is decoded, and the count of frames really
        // played must then agree with it.
        EXPECT_EQ(opened.decoder->lengthFrames(), row.frames);
        EXPECT_EQ(decodeAll(*opened.decoder).frames(), row.frames);
    }
}

} // namespace
} // namespace ambrix::test
