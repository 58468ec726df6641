#include "tests/mpeg/SoundTest.h"
#include "tests/support/ProcessCounts.h"
#include "tests/support/SilentSocket.h"
#include "tests/support/StallFs.h"

#include "platform/sound/common/MpegErrors.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaError;
using namespace platform::sound;

// open() gives up after two seconds; allow for a loaded machine around it.
constexpr auto kOpenBound = std::chrono::milliseconds(2500);
// close() gives up after 300 ms.
constexpr auto kCloseBound = std::chrono::milliseconds(500);
// What "at once" means for an open that fails fast.
constexpr auto kAtOnce = std::chrono::milliseconds(100);

class MpegUnresponsiveTest : public SoundTest {
protected:
    struct Timed {
        MediaError error;
        platform::MediaDevice device;
        Clock::duration took;
    };

    Timed timedOpen(const std::filesystem::path& file)
    {
        const auto start = Clock::now();
        const auto opened = service_->open(file.string(), false);
        return {opened.error, opened.value, Clock::now() - start};
    }

    // Opens as the program's ticks would, twice a second, until one works or `limit` passes.
    platform::MediaDevice openWhenItWorks(const std::filesystem::path& file,
                                          std::chrono::seconds limit)
    {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            const auto opened = service_->open(file.string(), false);
            if (opened.ok())
                return opened.value;
            loop_.runFor(std::chrono::milliseconds(500));
        }
        return 0;
    }

    // The server stopped (SIGSTOP) at the given moment: close and open return within their
    // bounds, later opens fail at once with their own error, and once the server goes on
    // (SIGCONT) opens work again by themselves.
    void stopServer(bool whilePlaying)
    {
        const auto file = files_.mp3("a.mp3", {440, 10, 0.5}, {"--cbr", "-b", "128"});
        platform::MediaDevice playing = 0;
        if (whilePlaying) {
            capture();
            playing = openOk(file);
            ASSERT_EQ(service_->play(playing, nullptr), kMediaOk);
            ASSERT_TRUE(waitUntilHeard(440, 0.25, 0.3));
            capture_.reset();
        }
        ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
        if (whilePlaying) {
            const auto start = Clock::now();
            EXPECT_EQ(service_->close(playing), kMediaOk);
            EXPECT_LT(Clock::now() - start, kCloseBound);
            EXPECT_EQ(service_->mode(playing).error, kInvalidDevice) << "the device is gone";
        }
        const Timed first = timedOpen(file);
        EXPECT_EQ(first.error, kServerNotResponding);
        EXPECT_LT(first.took, kOpenBound);
        const Timed second = timedOpen(file);
        EXPECT_EQ(second.error, kServerNotResponding);
        EXPECT_LT(second.took, kAtOnce);
        EXPECT_EQ(service_->errorText(second.error), "The sound server is not responding.");

        ASSERT_EQ(::kill(server_->pid(), SIGCONT), 0);
        const auto device = openWhenItWorks(file, std::chrono::seconds(4));
        ASSERT_NE(device, 0u);
        capture();
        ASSERT_EQ(service_->play(device, nullptr), kMediaOk);
        EXPECT_TRUE(waitUntilHeard(440, 0.25, 0.3));
    }
};

TEST_F(MpegUnresponsiveTest, ServerStoppedWhileATrackOpens)
{
    stopServer(false);
}

TEST_F(MpegUnresponsiveTest, ServerStoppedWhileATrackPlays)
{
    stopServer(true);
}

// A socket that takes connections and never answers: the first open gives up within its bound,
// every later one fails at once, and the attempts behind them (one at a time, each given up on
// after a while) hold nothing.
TEST_F(MpegUnresponsiveTest, SocketThatNeverAnswersHoldsNothing)
{
    const auto file = files_.mp3("a.mp3", {440, 1}, {"--cbr", "-b", "128"});
    SilentSocket silent;
    ::setenv("PULSE_SERVER", silent.server().c_str(), 1);
    const Timed first = timedOpen(file);
    EXPECT_EQ(first.error, kServerNotResponding);
    EXPECT_LT(first.took, kOpenBound);
    const ProcessCounts before = ProcessCounts::now();
    for (int tick = 0; tick < 30; ++tick) {
        const Timed later = timedOpen(file);
        EXPECT_EQ(later.error, kServerNotResponding);
        EXPECT_LT(later.took, kAtOnce) << "tick " << tick << ": waited again on the silent socket";
        loop_.runFor(std::chrono::milliseconds(500));
    }
    const ProcessCounts after = ProcessCounts::now();
    EXPECT_LE(after.descriptors, before.descriptors) << before << " then " << after;
    EXPECT_EQ(after.threads, before.threads) << before << " then " << after;
}

class MpegStalledFileTest : public MpegUnresponsiveTest {
protected:
    void SetUp() override
    {
        MpegUnresponsiveTest::SetUp();
        try {
            fs_ = std::make_unique<StallFs>(AMBRIX_TEST_PYTHONPATH);
        } catch (const std::exception& e) {
            GTEST_SKIP() << e.what();
        }
    }

    void TearDown() override
    {
        // The service first: a stuck read it left behind is released with the file system.
        service_.reset();
        fs_.reset();
        MpegUnresponsiveTest::TearDown();
    }

    std::filesystem::path onShare(const std::filesystem::path& file)
    {
        std::filesystem::copy_file(file, fs_->source() / file.filename());
        return fs_->mount() / file.filename();
    }

    std::unique_ptr<StallFs> fs_;
};

// A share that hangs in open(): the open gives up within its bound, later ones fail at once
// while it is stuck, and once the share answers opens work again and nothing is left open.
TEST_F(MpegStalledFileTest, OpenThatHangsIsBoundedAndCleanedUpWhenItReturns)
{
    const auto local = files_.mp3("local.mp3", {1000, 3, 0.5}, {"--cbr", "-b", "128"});
    const auto shared = onShare(files_.mp3("shared.mp3", {440, 10, 0.5}, {"--cbr", "-b", "128"}));
    capture();
    ASSERT_EQ(service_->close(openOk(local)), kMediaOk); // threads and connection are up

    fs_->stall(StallFs::Stall::Open);
    const Timed first = timedOpen(shared);
    EXPECT_EQ(first.error, kFileNotResponding);
    EXPECT_LT(first.took, kOpenBound);
    const Timed second = timedOpen(local);
    EXPECT_EQ(second.error, kFileNotResponding) << "the opener is still stuck";
    EXPECT_LT(second.took, kAtOnce);

    fs_->stall(StallFs::Stall::None);
    // Opens work again once the late open has returned; then its file goes, the new one stays.
    const auto device = openWhenItWorks(shared, std::chrono::seconds(4));
    ASSERT_NE(device, 0u);
    EXPECT_TRUE(heldAtMost(shared, 1)) << "the late open's file was not closed";
    EXPECT_EQ(descriptorsOn(shared), 1u) << "the new device does not hold its file";
    ASSERT_EQ(service_->play(device, nullptr), kMediaOk);
    EXPECT_TRUE(waitUntilHeard(440, 0.25, 0.3));
    EXPECT_EQ(service_->close(device), kMediaOk);
    EXPECT_TRUE(heldAtMost(shared, 0));
}

// A share that hangs in read() while its track plays: close returns at once and the device is
// gone, other files still open, and the stuck read's file is closed once the share answers.
TEST_F(MpegStalledFileTest, ReadThatHangsDoesNotHoldUpCloseOrOpen)
{
    const auto local = files_.mp3("local.mp3", {1000, 3, 0.5}, {"--cbr", "-b", "128"});
    const auto shared = onShare(files_.mp3("shared.mp3", {440, 30, 0.5}, {"--cbr", "-b", "128"}));
    capture();
    ASSERT_EQ(service_->close(openOk(local)), kMediaOk);

    const auto device = openOk(shared);
    ASSERT_EQ(service_->play(device, nullptr), kMediaOk);
    ASSERT_TRUE(waitUntilHeard(440, 0.25, 0.3));
    fs_->stall(StallFs::Stall::Read);
    // The decode thread reads 64 kB (4 s of this file) at a time, up to 2.5 s ahead of the
    // sound and in rounds two seconds apart: the next read comes within 6 s.
    ASSERT_TRUE(fs_->held(std::chrono::seconds(10))) << "no read reached the stalled share";

    auto start = Clock::now();
    EXPECT_EQ(service_->close(device), kMediaOk);
    EXPECT_LT(Clock::now() - start, kCloseBound);
    const Timed other = timedOpen(local);
    EXPECT_EQ(other.error, kMediaOk);
    EXPECT_LT(other.took, kOpenBound);
    start = Clock::now();
    EXPECT_EQ(service_->close(other.device), kMediaOk);
    EXPECT_LT(Clock::now() - start, kCloseBound);

    fs_->stall(StallFs::Stall::None);
    EXPECT_TRUE(heldAtMost(shared, 0)) << "the stuck read's file was not closed";
}

} // namespace
} // namespace ambrix::test
