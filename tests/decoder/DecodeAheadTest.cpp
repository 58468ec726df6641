// The buffer between the decode thread and the sound server's requests, driven by hand on this
// thread: a decode round runs either between requests (a request's blocks are taken back to
// back, far faster than a round decodes) or, as the quickest decode thread would, at once when
// the buffer asks for it. The decoder counts its frames, so that every byte taken can be checked
// for where in the medium it came from.
#include "platform/sound/decoding/DecodeAhead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ambrix::test {
namespace {

using platform::sound::DecodeAhead;
using platform::sound::Decoder;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kFrame = 4; // 16-bit stereo
constexpr std::size_t kSecond = kRate * kFrame;
// What the sound server holds of a stream, and so asks for at once after a start or a flush.
constexpr std::size_t kServerBuffer = 5 * kSecond / 2;
// The largest block libpulse hands out for one write.
constexpr std::size_t kBlock = 65472;

// Frame n holds n as its 32 bits; reads give at most `step` bytes, as a decoder gives a few
// frames of MPEG at a time.
class CountingDecoder final : public Decoder {
public:
    CountingDecoder(std::uint64_t frames, std::size_t step) : frames_(frames), step_(step) {}
    std::uint32_t rate() const override { return kRate; }
    std::uint8_t channels() const override { return 2; }
    std::uint64_t lengthFrames() const override { return frames_; }
    std::size_t read(void* out, std::size_t size) override
    {
        auto* to = static_cast<std::uint8_t*>(out);
        std::size_t done = 0;
        size = std::min(size, step_);
        while (done + kFrame <= size && next_ < frames_) {
            const auto value = static_cast<std::uint32_t>(next_++);
            std::memcpy(to + done, &value, kFrame);
            done += kFrame;
        }
        return done;
    }
    bool atEnd() const override { return next_ >= frames_; }
    void rewind() override { next_ = 0; }

private:
    const std::uint64_t frames_;
    const std::size_t step_;
    std::uint64_t next_ = 0;
};

class DecodeAheadTest : public ::testing::Test {
protected:
    void make(std::uint64_t frames, std::size_t step = 4608, bool eager = false)
    {
        ahead_ = std::make_unique<DecodeAhead>(std::make_unique<CountingDecoder>(frames, step),
                                               [this, eager] {
                                                   ++asked_;
                                                   if (eager)
                                                       decode();
                                               });
        ahead_->restart(0);
    }
    // Runs the rounds asked for, as the decode thread would.
    void decode()
    {
        if (running_)
            return;
        running_ = true;
        while (asked_ > ran_) {
            ran_ = asked_;
            ahead_->decodeAhead();
        }
        running_ = false;
    }
    // Takes up to `bytes` in blocks as a request of the server does; checks that the frames
    // follow on from `expected`, and returns how many bytes came.
    std::size_t request(std::size_t bytes, std::uint64_t& expected)
    {
        std::size_t got = 0;
        std::vector<std::uint8_t> block(kBlock);
        while (got < bytes) {
            const std::size_t n = ahead_->take(block.data(), std::min(kBlock, bytes - got));
            EXPECT_EQ(n % kFrame, 0U);
            for (std::size_t i = 0; i + kFrame <= n; i += kFrame) {
                std::uint32_t value = 0;
                std::memcpy(&value, block.data() + i, kFrame);
                if (value != static_cast<std::uint32_t>(expected)) {
                    ADD_FAILURE() << "frame " << value << " where " << expected << " was due";
                    return got;
                }
                ++expected;
            }
            got += n;
            if (n == 0)
                break;
        }
        return got;
    }

    std::unique_ptr<DecodeAhead> ahead_;
    int asked_ = 0;
    int ran_ = 0;
    bool running_ = false;
};

// A request of a whole server buffer (the first one, or the one after a flush), and each one a
// mix of a two-second sink makes, a little over two seconds, are answered in full from what was
// decoded before they came: a shortfall would be made up by a retry, a second round of messages
// to the server for every mix.
TEST_F(DecodeAheadTest, EveryRequestOfTheServerIsAnsweredInFullFromWhatIsDecoded)
{
    make(600ULL * kRate);
    std::uint64_t frame = 0;
    decode();
    EXPECT_EQ(request(kServerBuffer, frame), kServerBuffer);
    for (const std::size_t mix : {2 * kSecond, 2 * kSecond + 20016, 2 * kSecond + 40032,
                                  2 * kSecond + kSecond / 2, 2 * kSecond}) {
        decode();
        EXPECT_EQ(request(mix, frame), mix) << "a request of " << mix << " bytes";
    }
}

// The decode thread is woken about once for each mix's request, however quickly it refills
// meanwhile (a mix that begins with the ring already well down may take two), not once for each
// block of it, and the requests are still answered in full.
TEST_F(DecodeAheadTest, OneDecodeRoundIsAskedForEachMix)
{
    make(600ULL * kRate, 4608, true);
    std::uint64_t frame = 0;
    EXPECT_EQ(request(kServerBuffer, frame), kServerBuffer);
    const int before = asked_;
    constexpr int kMixes = 40;
    for (int mix = 0; mix < kMixes; ++mix) {
        const std::size_t size = 2 * kSecond + (mix % 2 == 0 ? 0 : 20016);
        EXPECT_EQ(request(size, frame), size);
    }
    EXPECT_GE(asked_ - before, kMixes);
    EXPECT_LE(asked_ - before, kMixes * 5 / 4);
}

// What is taken follows the medium frame by frame across the ring's wrap, and after a restart
// starts at the frame asked for; the end is told once the last frame has been taken.
TEST_F(DecodeAheadTest, TakesFollowTheMediumAcrossWrapsRestartsAndTheEnd)
{
    const std::uint64_t length = 7 * kRate + 123;
    make(length, 1000, true);
    std::uint64_t frame = 0;
    for (const std::size_t size : {kSecond + 4, 2 * kSecond, kRate / 3 * kFrame, kSecond}) {
        decode();
        EXPECT_EQ(request(size, frame), size);
    }
    ahead_->restart(5 * kRate);
    frame = 5 * kRate;
    decode();
    EXPECT_EQ(request(kServerBuffer, frame), (length - 5 * kRate) * kFrame);
    EXPECT_EQ(frame, length);
    EXPECT_TRUE(ahead_->drained());
    ahead_->restart(0);
    EXPECT_FALSE(ahead_->drained());
    frame = 0;
    decode();
    EXPECT_EQ(request(kSecond, frame), kSecond);
}

// A decode thread of the test's own, as the service runs one: a round each time the buffer
// asks, and a count of the rounds done that the taker can wait on.
class DecodeThread {
public:
    explicit DecodeThread(std::uint64_t frames)
        : ahead_(std::make_unique<CountingDecoder>(frames, 1152 * kFrame), [this] { ask(); }),
          thread_([this] { run(); })
    {
    }
    ~DecodeThread()
    {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    DecodeAhead& ahead() { return ahead_; }
    int rounds()
    {
        const std::lock_guard lock(mutex_);
        return rounds_;
    }
    // Whether a round has ended since `rounds` were counted, within ten seconds.
    bool waitPast(int rounds)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return rounds_ != rounds; });
    }

private:
    void ask()
    {
        {
            const std::lock_guard lock(mutex_);
            ++asked_;
        }
        changed_.notify_all();
    }
    void run()
    {
        std::unique_lock lock(mutex_);
        for (int ran = 0;;) {
            changed_.wait(lock, [&] { return done_ || asked_ > ran; });
            if (done_)
                return;
            ran = asked_;
            lock.unlock();
            ahead_.decodeAhead();
            lock.lock();
            ++rounds_;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int asked_ = 0;
    int rounds_ = 0;
    bool done_ = false;
    DecodeAhead ahead_;
    std::thread thread_;
};

// With a decode thread beside the takes, decoding into the ring as they copy out of it, the
// frames taken still follow the medium, after restarts that come in the middle of its rounds too.
TEST(DecodeAheadThreadTest, TakesBesideADecodeThreadFollowTheMedium)
{
    const std::uint64_t length = 120ULL * kRate;
    DecodeThread thread(length);
    DecodeAhead& ahead = thread.ahead();
    std::vector<std::uint8_t> block(kBlock);
    std::uint64_t expected = 0;
    std::uint64_t restarts = 0;
    ahead.restart(0);
    while (!ahead.drained()) {
        const int before = thread.rounds();
        const std::size_t n = ahead.take(block.data(), kBlock - (expected % 7) * kFrame);
        for (std::size_t i = 0; i + kFrame <= n; i += kFrame) {
            std::uint32_t value = 0;
            std::memcpy(&value, block.data() + i, kFrame);
            ASSERT_EQ(value, static_cast<std::uint32_t>(expected))
                << "after " << restarts << " restarts";
            ++expected;
        }
        if (n > 0 && expected % 97 == 0 && expected < length / 2) {
            expected = expected * 3 % length;
            ahead.restart(expected);
            ++restarts;
        } else if (n == 0 && !ahead.drained()) {
            ASSERT_TRUE(thread.waitPast(before)) << "no decode round came while the ring was empty";
        }
    }
    EXPECT_EQ(expected, length);
    EXPECT_GT(restarts, 0U);
}

} // namespace
} // namespace ambrix::test
