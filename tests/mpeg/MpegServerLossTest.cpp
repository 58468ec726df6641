#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <algorithm>
#include <iostream>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaMode;
using platform::MediaNotice;

using MpegServerLossTest = SoundTest;

// The server killed mid-track and a new one started on the same socket five seconds later:
// the device that was playing carries on from where it fell silent, soon after the new server
// is ready, with no notice and no error; one closed meanwhile stays closed. Where it fell silent
// and where it carries on are heard: the track's pitch steps every second.
TEST_F(MpegServerLossTest, PlayingDeviceCarriesOnWhenTheServerComesBack)
{
    const SteppedTone tone{.steps = 12, .stepSeconds = 1.0};
    const StepDetector steps = stepDetector(tone);
    const auto kept = files_.steppedMp3("kept.mp3", tone, {"--cbr", "-b", "128"});
    const auto closed = files_.mp3("closed.mp3", {250, 30, 0.5}, {"--cbr", "-b", "128"});
    capture();
    const auto a = openOk(kept);
    const auto b = openOk(closed);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(a, notices.handler()), kMediaOk);
    ASSERT_EQ(service_->play(b, notices.handler()), kMediaOk);
    ASSERT_TRUE(waitUntilStepsHeard(steps, 5, 0.5, 0, std::chrono::seconds(10))); // mid-step 4
    const std::uint32_t silentAt = service_->position(a).value;
    ASSERT_GT(silentAt, 4000u);

    // The recorder goes with the server, and holds what was heard until then.
    const auto before = std::move(capture_);
    server_->kill();
    before->waitFor(1.0, std::chrono::seconds(2)); // returns as the recording ends
    loop_.runFor(std::chrono::seconds(5));
    EXPECT_TRUE(notices.got.empty());
    EXPECT_EQ(service_->mode(a).value, MediaMode::Playing);
    EXPECT_EQ(service_->close(b), kMediaOk);

    // The recorder first, on a socket of its own: the null sink of PulseAudio 16 stalls for
    // about two seconds when a player comes within moments of a recorder's start, which would
    // be measured here instead of the service.
    server_->restartOnSideSocket();
    capture_ = std::make_unique<PulseCapture>(server_->sideServer(), server_->monitor());
    server_->openSocket();
    const auto ready = Clock::now();
    ASSERT_TRUE(waitUntilStepsHeard(steps, 1, 0.2, 0, std::chrono::seconds(4)));
    // Heard within two seconds of the server's return: what was detected began 0.2 s earlier.
    const auto again = Clock::now() - ready - std::chrono::milliseconds(200);
    std::cout << "heard again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(again).count()
              << " ms after the new server was ready\n";
    EXPECT_LT(again, std::chrono::seconds(2));
    const std::uint32_t resumedAt = service_->position(a).value;
    EXPECT_GT(resumedAt, silentAt - 500);
    EXPECT_LT(resumedAt, silentAt + 4000);

    // The last sound before the loss and the first after it: the same step, the same moment of
    // it, give or take a little.
    ASSERT_TRUE(waitUntilStepsHeard(steps, 2, 0.1));
    const auto lastRuns = steps.runs(before->samples(), tone.amplitude * kStepLevel);
    const auto nextRuns = heardSteps(steps);
    ASSERT_FALSE(lastRuns.empty());
    const auto fellSilent = steps.fileSecondsAt(lastRuns, lastRuns.back().end);
    const auto carriedOn = steps.fileSecondsAtStart(nextRuns, 0);
    ASSERT_TRUE(fellSilent && carriedOn) << "steps heard out of order";
    std::cout << "fell silent at " << *fellSilent << " s of the file, carried on at " << *carriedOn
              << " s\n";
    EXPECT_EQ(nextRuns[0].step, lastRuns.back().step);
    EXPECT_GT(*carriedOn, *fellSilent - 0.3) << "went back before where it fell silent";
    EXPECT_LT(*carriedOn, *fellSilent + 0.3) << "skipped what it had not played";

    const auto high = envelope(250);
    EXPECT_LT(*std::max_element(high.begin(), high.end()), 0.05) << "the closed device was heard";
    EXPECT_TRUE(notices.got.empty());
    EXPECT_EQ(service_->close(a), kMediaOk);
}

// With no server for a minute the service keeps looking for one, and that holds nothing: no
// descriptor, thread or memory per attempt. Then a server comes and the track is heard.
TEST_F(MpegServerLossTest, WatchingForAServerForAMinuteHoldsNothing)
{
    const auto file = files_.mp3("a.mp3", {440, 100, 0.5}, {"--cbr", "-b", "128"});
    const auto device = openOk(file);
    ASSERT_EQ(service_->play(device, nullptr), kMediaOk);
    server_->kill();
    loop_.runFor(std::chrono::seconds(5)); // past the first retries, at their longest delay
    const ProcessCounts before = ProcessCounts::now();
    loop_.runFor(std::chrono::seconds(60));
    const ProcessCounts after = ProcessCounts::now();
    EXPECT_LE(after.descriptors, before.descriptors) << before << " then " << after;
    EXPECT_EQ(after.threads, before.threads) << before << " then " << after;
#if !defined(__SANITIZE_ADDRESS__) // its quarantine and its own heap grow without a leak
    EXPECT_LT(after.heapBytes - before.heapBytes, 64 * 1024) << before << " then " << after;
    EXPECT_LT(after.residentKb - before.residentKb, 512) << before << " then " << after;
#endif

    server_->restart();
    capture();
    EXPECT_TRUE(waitUntilHeard(440, 0.25, 0.3, std::chrono::seconds(4)));
}

TEST_F(MpegServerLossTest, ServiceGoesAwayWithDevicesOpenAndNoticesUnderWay)
{
    const auto file = files_.mp3("a.mp3", {440, 0.5, 0.5}, {"--cbr", "-b", "128"});
    const auto playing = openOk(file);
    ASSERT_NE(openOk(file), 0u); // and one open that never plays
    bool called = false;
    ASSERT_EQ(service_->play(playing, [&](MediaNotice) { called = true; }), kMediaOk);
    ASSERT_EQ(service_->play(playing, [&](MediaNotice) { called = true; }),
              kMediaOk); // one Superseded queued
    service_.reset();
    loop_.runFor(std::chrono::seconds(2)); // past the file's end
    EXPECT_FALSE(called);
}

} // namespace
} // namespace ambrix::test
