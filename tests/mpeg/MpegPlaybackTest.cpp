// What the MPEG service does beyond the rules every media service keeps (those are the
// contract suite's, tests/media): the position is what is heard, the levels, the mix, and what
// a rewind leaves of decoded and queued sound.
#include "tests/mpeg/SoundTest.h"

#include <algorithm>
#include <fcntl.h>
#include <iostream>
#include <numeric>
#include <unistd.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaMode;
using platform::MediaNotice;

// Within about 1 dB of what was encoded.
void expectLevel(double heard, double encoded, const char* what)
{
    EXPECT_GT(heard, encoded * 0.89) << what;
    EXPECT_LT(heard, encoded * 1.12) << what;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The blocks in which a tone sounds at `level` or more.
std::vector<double> sounding(const std::vector<double>& env, double level)
{
    std::vector<double> out;
    std::copy_if(env.begin(), env.end(), std::back_inserter(out),
                 [&](double a) { return a >= level; });
    return out;
}

using MpegPlaybackTest = SoundTest;

// The position is where the sound is: what has been heard, not what has been handed to the
// server (which holds two and a half seconds ahead of it).
TEST_F(MpegPlaybackTest, PlayIsHeardAtItsLevelAndReturnsAtOnce)
{
    const SteppedTone tone{.steps = 8, .stepSeconds = 0.5};
    const auto file = files_.steppedMp3("a.mp3", tone, {"--cbr", "-b", "128"});
    const StepDetector steps = stepDetector(tone);
    capture();
    const auto device = openOk(file);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    EXPECT_EQ(service_->mode(device).value, MediaMode::Playing);
    ASSERT_TRUE(waitUntilStepsHeard(steps, 4, 0.25)); // into step 3
    const std::size_t heardUpTo = capture().frames();
    const auto position = service_->position(device);
    ASSERT_TRUE(capture().waitFor(0.2, std::chrono::seconds(2)));
    const auto heardAt = steps.fileSecondsAt(heardSteps(steps), heardUpTo / kBlock);
    ASSERT_TRUE(heardAt) << "steps heard out of order";
    std::cout << "position " << position.value << " ms, heard at " << *heardAt << " s\n";
    EXPECT_NEAR(position.value / 1000.0, *heardAt, 0.25);

    std::vector<double> levels;
    for (const auto& b : steps.loudest(capture().samples()))
        levels.push_back(b.amplitude);
    expectLevel(median(sounding(levels, 0.25)), tone.amplitude, "the steps");
    EXPECT_TRUE(notices.got.empty());
}

TEST_F(MpegPlaybackTest, TwoDevicesAreMixed)
{
    const auto low = files_.mp3("low.mp3", {440, 4, 0.25}, {"-V", "2"});
    const auto high = files_.mp3("high.mp3", {1000, 4, 0.25}, {"-V", "2"});
    capture();
    const auto a = openOk(low);
    const auto b = openOk(high);
    ASSERT_EQ(service_->play(a, nullptr), kMediaOk);
    ASSERT_EQ(service_->play(b, nullptr), kMediaOk);
    ASSERT_TRUE(waitUntilHeard(440, 0.125, 1.0));
    ASSERT_TRUE(waitUntilHeard(1000, 0.125, 1.0));
    const auto lowEnv = envelope(440);
    const auto highEnv = envelope(1000);
    // The blocks where both sound: each at its own level.
    std::vector<double> lowBoth, highBoth;
    for (std::size_t k = 0; k < std::min(lowEnv.size(), highEnv.size()); ++k) {
        if (lowEnv[k] >= 0.125 && highEnv[k] >= 0.125) {
            lowBoth.push_back(lowEnv[k]);
            highBoth.push_back(highEnv[k]);
        }
    }
    ASSERT_GE(lowBoth.size(), 10u);
    expectLevel(median(lowBoth), 0.25, "440 Hz with 1000 Hz");
    expectLevel(median(highBoth), 0.25, "1000 Hz with 440 Hz");
}

// The device at its end after a play: a play from there ends at once, with its notice.
TEST_F(MpegPlaybackTest, APlayFromTheEndEndsAtOnce)
{
    const auto file = files_.mp3("short.mp3", {440, 0.5, 0.5}, {"-V", "4"});
    const auto device = openOk(file);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    loop_.runFor(std::chrono::seconds(10));
    ASSERT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
    ASSERT_EQ(service_->position(device).value, service_->length(device).value);

    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    loop_.runFor(std::chrono::seconds(2));
    EXPECT_EQ(notices.got,
              (std::vector<MediaNotice>{MediaNotice::Successful, MediaNotice::Successful}));
}

// Heard: the rewind silences the device, and the next play is the whole file from the first
// sample on, step by step, with nothing before it of what was decoded or queued for the old
// position. The file is longer than what the server holds and what is decoded ahead together,
// so that stale audio left in either would be heard.
TEST_F(MpegPlaybackTest, SeekToStartSupersedesAndPlaysFromTheStart)
{
    const SteppedTone tone{.steps = 12, .stepSeconds = 0.5};
    const auto file = files_.steppedMp3("a.mp3", tone, {"--cbr", "-b", "128"});
    const StepDetector steps = stepDetector(tone);
    capture();
    const auto device = openOk(file);
    Notices first{loop_};
    ASSERT_EQ(service_->play(device, first.handler()), kMediaOk);
    ASSERT_TRUE(waitUntilStepsHeard(steps, 2, 0.2)); // into step 1
    const std::size_t rewound = capture().frames();
    ASSERT_EQ(service_->seekToStart(device), kMediaOk);
    EXPECT_EQ(service_->position(device).value, 0u);
    EXPECT_EQ(service_->mode(device).value, MediaMode::Stopped);
    loop_.runFor(std::chrono::seconds(2)); // until the notice
    EXPECT_EQ(first.got, std::vector<MediaNotice>{MediaNotice::Superseded});
    loop_.runFor(std::chrono::seconds(1)); // stopped meanwhile: silence

    // The whole file again, to its end.
    Notices second{loop_};
    const std::size_t replayed = capture().frames();
    const auto started = Clock::now();
    ASSERT_EQ(service_->play(device, second.handler()), kMediaOk);
    loop_.runFor(std::chrono::seconds(15));
    ASSERT_EQ(second.got, std::vector<MediaNotice>{MediaNotice::Successful});
    EXPECT_GE(second.at[0] - started,
              std::chrono::milliseconds(service_->length(device).value - 150));
    EXPECT_EQ(first.got.size(), 1u);
    ASSERT_TRUE(capture().waitFor(0.3, std::chrono::seconds(3)));

    const auto samples = capture().samples();
    const auto loudestIn = [&](std::size_t from, std::size_t to) {
        double most = 0;
        for (const auto& b :
             steps.loudest(std::span<const float>(samples).subspan(from, to - from)))
            most = std::max(most, b.amplitude);
        return most;
    };
    const std::size_t quietFrom = rewound + static_cast<std::size_t>(0.3 * kRate);
    ASSERT_LT(quietFrom, replayed);
    EXPECT_LT(loudestIn(quietFrom, replayed), 0.02) << "sound between the rewind and the play";
    const auto runs = heardSteps(steps, replayed);
    std::vector<std::size_t> order;
    for (const auto& r : runs)
        order.push_back(r.step);
    std::vector<std::size_t> all(tone.steps);
    std::iota(all.begin(), all.end(), std::size_t{0});
    ASSERT_EQ(order, all) << "the steps heard after the play, in order";
    EXPECT_LT(loudestIn(replayed, replayed + runs[0].begin * kBlock), 0.02)
        << "sound before step 0";
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        const double heard = steps.seconds(runs[k + 1].begin - runs[k].begin);
        EXPECT_NEAR(heard, tone.stepSeconds, 0.1) << "step " << k << " heard for " << heard << " s";
    }
}

TEST_F(MpegPlaybackTest, FileCutShortUnderUsEndsEarly)
{
    const auto file = files_.mp3("long.mp3", {440, 10, 0.5}, {"--cbr", "-b", "128"});
    const auto device = openOk(file);
    ASSERT_EQ(::truncate(file.c_str(), 48 * 1024), 0); // about three seconds are left
    Notices notices{loop_};
    const auto started = Clock::now();
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    loop_.runFor(std::chrono::seconds(15));
    ASSERT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
    EXPECT_LT(notices.at[0] - started, std::chrono::seconds(7));
    EXPECT_EQ(service_->close(device), kMediaOk);
}

} // namespace
} // namespace ambrix::test
