// Frames of every kind the reader accepts are found whole, and counted as long as they play:
// each version, layer, rate and bit rate, padded or not, in free format too.
#include "tests/decoder/DecoderSupport.h"
#include "tests/decoder/HandMadeFiles.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::sound::kNotMpegAudio;

constexpr SilentFrame::Version kVersions[] = {SilentFrame::Mpeg1, SilentFrame::Mpeg2,
                                              SilentFrame::Mpeg25};

// The file plays as `frames` sample frames of silence in the given format. Where the stream
// has more than one frame, the mpg123 program, which finds frames on its own, makes as many of
// it: so the fixture holds what it means to, and a frame the reader sizes wrongly breaks its
// stream. (A lone frame the program does not play: it waits for a next header to confirm it.)
void expectSilence(Mp3Fixtures& files, const std::string& name, const Bytes& data,
                   std::uint32_t rate, unsigned channels, std::uint64_t frames, bool lone = false)
{
    SCOPED_TRACE(name);
    const auto file = files.bytes(name, data);
    if (!lone) {
        const Pcm reference = mpg123Reference(file, files.dir());
        ASSERT_EQ(reference.frames(), frames) << "mpg123 reads the fixture otherwise";
    }
    auto opened = openFile(file);
    ASSERT_EQ(opened.error, kMediaOk);
    auto& decoder = *opened.decoder;
    EXPECT_EQ(decoder.rate(), rate);
    EXPECT_EQ(decoder.channels(), channels);
    EXPECT_EQ(decoder.lengthFrames(), frames);
    const Pcm pcm = decodeAll(decoder);
    EXPECT_EQ(pcm.frames(), frames);
    EXPECT_TRUE(std::all_of(pcm.samples.begin(), pcm.samples.end(), [](std::int16_t s) {
        return s == 0;
    })) << "silence decoded to sound";
}

TEST(MpegFraming, EveryVersionLayerRateAndBitRatePaddedOrNot)
{
    Mp3Fixtures files;
    for (const auto version : kVersions) {
        for (int layer = 1; layer <= 3; ++layer) {
            for (int rateIndex = 0; rateIndex < 3; ++rateIndex) {
                for (const bool mono : {false, true}) {
                    // One stream whose bit rate steps through the whole table, each one unpadded
                    // and padded; stereo frames switch between the stereo modes as encoders do.
                    std::vector<SilentFrame> frames;
                    for (int bitRate = 1; bitRate <= 14; ++bitRate) {
                        for (const bool padded : {false, true}) {
                            SilentFrame frame{version, layer, rateIndex, bitRate, padded};
                            frame.mode =
                                mono ? SilentFrame::Mono : SilentFrame::Mode(frames.size() % 3);
                            frames.push_back(frame);
                        }
                    }
                    const SilentFrame& first = frames.front();
                    const std::string name = first.name() + (mono ? " mono" : " stereo");
                    expectSilence(files, name + ".mp3", joined(frames), first.rate(), mono ? 1 : 2,
                                  frames.size() * first.samples());
                }
            }
        }
    }
}

TEST(MpegFraming, FreeFormatOfEveryVersionAndLayer)
{
    // The size of a free-format frame is the distance to the next header; its padding is a slot
    // of 4 bytes in layer I, one byte in layers II and III. The first frame is unpadded, as
    // libmpg123 itself takes a padded first frame of layer I for a longer one.
    Mp3Fixtures files;
    const bool padding[] = {false, true, false, true, true, false, false, true, false, false};
    for (const auto version : kVersions) {
        for (int layer = 1; layer <= 3; ++layer) {
            std::vector<SilentFrame> frames;
            for (const bool padded : padding)
                frames.push_back({version, layer, 1, 0, padded, SilentFrame::Stereo, 400});
            expectSilence(files, frames.front().name() + " free.mp3", joined(frames),
                          frames.front().rate(), 2, frames.size() * frames.front().samples());
        }
    }
}

TEST(MpegFraming, OneWholeFrameIsTheSmallestFileThatPlays)
{
    Mp3Fixtures files;
    const SilentFrame rows[] = {
        {SilentFrame::Mpeg1, 1, 1, 1}, // 32 bytes
        {SilentFrame::Mpeg1, 2, 1, 1}, // 96 bytes
        {SilentFrame::Mpeg1, 3, 0, 9, true},
        {SilentFrame::Mpeg2, 1, 0, 1, true},
        {SilentFrame::Mpeg2, 3, 1, 1}, // 24 bytes, the smallest frame there is
        {SilentFrame::Mpeg25, 2, 2, 14, true, SilentFrame::Mono},
    };
    for (const SilentFrame& frame : rows) {
        const std::string name = frame.name() + " " + std::to_string(frame.size()) + " bytes";
        expectSilence(files, name + ".mp3", frame.bytes(), frame.rate(),
                      2 - (frame.mode == SilentFrame::Mono), frame.samples(), true);
        Bytes cut = frame.bytes();
        cut.pop_back();
        EXPECT_EQ(openFile(files.bytes(name + " cut.mp3", cut)).error, kNotMpegAudio)
            << name << ", cut";
    }
}

TEST(MpegFraming, FramesOfAnotherRateAreCountedAtTheMediumsRate)
{
    // 30 frames, then 30 at another rate: the second part lasts as long at the first part's rate
    // as it did at its own.
    Mp3Fixtures files;
    const std::pair<SilentFrame, SilentFrame> rows[] = {
        {{SilentFrame::Mpeg1, 1, 1, 4}, {SilentFrame::Mpeg1, 1, 2, 4}}, // 48 then 32 kHz
        {{SilentFrame::Mpeg1, 2, 1, 8}, {SilentFrame::Mpeg2, 2, 1, 8}}, // 48 then 24 kHz
        {{SilentFrame::Mpeg1, 3, 0, 9}, {SilentFrame::Mpeg25, 3, 0, 9}}, // 44.1 then 11.025 kHz
    };
    for (const auto& [first, second] : rows) {
        const std::string name = first.name() + " then " + second.name();
        SCOPED_TRACE(name);
        std::vector<SilentFrame> frames(30, first);
        frames.insert(frames.end(), 30, second);
        auto opened = openFile(files.bytes(name + ".mp3", joined(frames)));
        ASSERT_EQ(opened.error, kMediaOk);
        EXPECT_EQ(opened.decoder->rate(), first.rate());
        const std::uint64_t length = 30 * first.samples() + std::uint64_t{30} * second.samples() *
                                                                first.rate() / second.rate();
        EXPECT_EQ(opened.decoder->lengthFrames(), length);
        // Resampling may end a few samples short of the length, never past it.
        const Pcm pcm = decodeAll(*opened.decoder);
        EXPECT_NEAR(static_cast<double>(pcm.frames()), static_cast<double>(length),
                    first.samples());
    }
}

} // namespace
} // namespace ambrix::test
