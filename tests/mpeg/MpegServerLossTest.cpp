#include "SoundTest.h"

#include "mpeg/MpegErrors.h"

#include <csignal>

namespace ambrix::test {
namespace {

using platform::MediaMode;
using platform::MediaNotice;
using platform::kMediaOk;

using MpegServerLossTest = SoundTest;

TEST_F(MpegServerLossTest, TrackFallsSilentAndTheNextOpenConnectsAgain)
{
    const auto file = files_.mp3("a.mp3", {440, 10, 0.5}, {"--cbr", "-b", "128"});
    capture();
    const auto device = openOk(file);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    ASSERT_TRUE(waitUntilHeard(440, 0.25, 0.3));

    capture_.reset();
    server_->kill();
    loop_.runFor(std::chrono::seconds(10));
    EXPECT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Failure});
    EXPECT_EQ(service_->mode(device).value, MediaMode::Stopped);
    EXPECT_EQ(service_->play(device, notices.handler()), platform::mpeg::kSoundServerLost);
    EXPECT_EQ(service_->length(device).error, kMediaOk);
    EXPECT_EQ(service_->position(device).error, kMediaOk);
    EXPECT_EQ(service_->close(device), kMediaOk);

    // Nobody there: the open fails. A new server: the next open plays on it.
    const auto second = files_.mp3("b.mp3", {1000, 3, 0.5}, {"--cbr", "-b", "128"});
    EXPECT_EQ(service_->open(second.string(), false).error, platform::mpeg::kNoSoundServer);
    server_ = std::make_unique<PulseServer>();
    server_->useInThisProcess();
    capture();
    const auto again = openOk(second);
    ASSERT_EQ(service_->play(again, nullptr), kMediaOk);
    EXPECT_TRUE(waitUntilHeard(1000, 0.25, 0.5));
    EXPECT_EQ(service_->close(again), kMediaOk);
}

TEST_F(MpegServerLossTest, CloseDoesNotHangOnAServerThatStoppedAnswering)
{
    const auto file = files_.mp3("a.mp3", {440, 10, 0.5}, {"--cbr", "-b", "128"});
    const auto device = openOk(file);
    ASSERT_EQ(service_->play(device, nullptr), kMediaOk);
    ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
    const auto start = Clock::now();
    EXPECT_EQ(service_->close(device), kMediaOk);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    const auto opened = service_->open(file.string(), false);
    EXPECT_EQ(opened.error, platform::mpeg::kServerNotResponding);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    ::kill(server_->pid(), SIGCONT);
}

TEST_F(MpegServerLossTest, ServiceGoesAwayWithDevicesOpenAndNoticesUnderWay)
{
    const auto file = files_.mp3("a.mp3", {440, 0.5, 0.5}, {"--cbr", "-b", "128"});
    const auto playing = openOk(file);
    ASSERT_NE(openOk(file), 0u); // and one open that never plays
    bool called = false;
    ASSERT_EQ(service_->play(playing, [&](MediaNotice) { called = true; }), kMediaOk);
    ASSERT_EQ(service_->play(playing, [&](MediaNotice) { called = true; }), kMediaOk); // one Superseded queued
    service_.reset();
    loop_.runFor(std::chrono::seconds(2)); // past the file's end
    EXPECT_FALSE(called);
}

} // namespace
} // namespace ambrix::test
