#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <unistd.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaNotice;

// Long enough, and dense enough at 320 kbit/s, that much of the file is still to be read when
// the change comes: the server takes 2.5 s of sound at the start and the decoder keeps 2.5 s
// more ahead, through a read buffer of 64 kB (1.6 s at this rate); at most about 7 s of the file's
// 12 s are read by the time it is heard, the rest as it plays.
const Mp3Fixtures::Tone kLong{440, 12, 0.5};
// What may still sound after the file is cut: the read-ahead above, with a margin.
constexpr double kReadAheadSeconds = 9.0;
const std::vector<std::string> kDense{"--cbr", "-b", "320"};

void appendFile(const std::filesystem::path& to, const std::filesystem::path& from)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::app);
    out << in.rdbuf();
}

// The longest run of blocks at `level` or more.
std::size_t longestRun(const std::vector<double>& env, double level)
{
    std::size_t run = 0, best = 0;
    for (double a : env) {
        run = a >= level ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

class MpegFileChangeTest : public SoundTest {
protected:
    struct Played {
        std::uint32_t length = 0; // at open
        Clock::duration until{}; // from play() to the notice
        double heardSeconds = 0; // of the file's tone, at its level, without a break
        std::size_t otherToneBlocks = 0; // of the 1000 Hz tone
    };

    // Plays the long file and changes it once it is heard; the play must end with its notice,
    // keep the length it had at open, and close.
    Played playAndChange(const std::function<void(const std::filesystem::path&)>& change)
    {
        Played p;
        const auto file = files_.mp3("long.mp3", kLong, kDense);
        capture_.reset();
        capture();
        const auto device = openOk(file);
        p.length = service_->length(device).value;
        EXPECT_GE(p.length, kLong.seconds * 1000 - 100);
        Notices notices{loop_};
        const auto started = Clock::now();
        EXPECT_EQ(service_->play(device, notices.handler()), kMediaOk);
        EXPECT_TRUE(waitUntilHeard(440, 0.25, 0.2));
        change(file);

        loop_.runFor(std::chrono::seconds(20));
        EXPECT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
        if (!notices.at.empty())
            p.until = notices.at[0] - started;
        EXPECT_EQ(service_->length(device).value, p.length);
        EXPECT_EQ(service_->position(device).value, p.length);
        EXPECT_TRUE(capture().waitFor(0.5, std::chrono::seconds(3))); // the recording catches up
        p.heardSeconds = ToneDetector(kRate, 440, kBlock).seconds(longestRun(envelope(440), 0.25));
        p.otherToneBlocks = longestRun(envelope(1000), 0.1);
        std::cout << "notice after " << std::chrono::duration<double>(p.until).count() << " s of "
                  << p.length << " ms; tone heard for " << p.heardSeconds << " s\n";
        EXPECT_EQ(service_->close(device), kMediaOk);
        std::filesystem::remove(file);
        return p;
    }
};

// An open file that is deleted plays on to its end; one cut to nothing ends early, where the
// file ran out (what was read ahead still plays).
TEST_F(MpegFileChangeTest, DeletedOrTruncatedWhilePlayingEndsCleanly)
{
    {
        SCOPED_TRACE("deleted");
        const auto deleted = playAndChange([](const auto& file) { std::filesystem::remove(file); });
        EXPECT_GE(deleted.until, std::chrono::milliseconds(deleted.length - 150));
        EXPECT_GT(deleted.heardSeconds, deleted.length / 1000.0 - 0.5);
    }
    {
        SCOPED_TRACE("truncated to nothing");
        const auto truncated =
            playAndChange([](const auto& file) { ASSERT_EQ(::truncate(file.c_str(), 0), 0); });
        EXPECT_LT(truncated.until, std::chrono::duration<double>(kReadAheadSeconds + 0.5));
        EXPECT_GT(truncated.heardSeconds, 2.0);
        EXPECT_LT(truncated.heardSeconds, kReadAheadSeconds);
    }
}

// Frames added while the file plays are no part of it: it ends at the length it had at open.
TEST_F(MpegFileChangeTest, GrownWhilePlayingEndsAtTheLengthMeasuredAtOpen)
{
    const auto more = files_.mp3("more.mp3", {1000, 3, 0.5}, kDense);
    const auto grown = playAndChange([&](const auto& file) { appendFile(file, more); });
    EXPECT_GE(grown.until, std::chrono::milliseconds(grown.length - 150));
    EXPECT_LT(grown.until, std::chrono::milliseconds(grown.length + 1500))
        << "played past its length";
    EXPECT_GT(grown.heardSeconds, grown.length / 1000.0 - 0.5);
    EXPECT_LT(grown.otherToneBlocks, 2u) << "what was added after the open was played";
}

// Between opens the file is another: the next open plays what is there now.
TEST_F(MpegFileChangeTest, NextOpenPlaysTheFileAsItIsNow)
{
    struct Row {
        const char* name;
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& other)>
            replace;
    };
    const Row rows[] = {
        {"renamed over",
         [](const auto& file, const auto& other) { std::filesystem::rename(other, file); }},
        {"written over in place",
         [](const auto& file, const auto& other) {
             std::filesystem::copy_file(other, file,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto file = files_.mp3("track.mp3", {440, 2, 0.5}, {"--cbr", "-b", "128"});
        const auto other = files_.mp3("other.mp3", {1000, 4, 0.5}, {"--cbr", "-b", "128"});
        const auto first = openOk(file);
        EXPECT_EQ(service_->length(first).value, 2000u);
        ASSERT_EQ(service_->close(first), kMediaOk);
        row.replace(file, other);

        capture_.reset();
        capture();
        const auto second = openOk(file);
        EXPECT_EQ(service_->length(second).value, 4000u);
        ASSERT_EQ(service_->play(second, nullptr), kMediaOk);
        ASSERT_TRUE(waitUntilHeard(1000, 0.25, 0.5));
        EXPECT_LT(longestRun(envelope(440), 0.1), 2u) << "the old file was heard";
        EXPECT_EQ(service_->close(second), kMediaOk);
        std::filesystem::remove(file);
        std::filesystem::remove(other);
    }
}

// Between opens the file becomes one that cannot be played: the open fails with its code, and
// the file put back plays again.
class MpegUnplayableFileTest : public SoundTest {
protected:
    void expectOpenFailsOnceSpoiled(const std::function<void(const std::filesystem::path&)>& spoil,
                                    platform::MediaError code)
    {
        const auto file = files_.mp3("track.mp3", {440, 1, 0.5}, {"--cbr", "-b", "128"});
        const auto first = openOk(file);
        ASSERT_EQ(service_->close(first), kMediaOk);
        spoil(file);

        const auto start = Clock::now();
        const auto opened = service_->open(file.string(), false);
        EXPECT_EQ(opened.error, code) << service_->errorText(opened.error).value_or("?");
        EXPECT_EQ(opened.value, 0u);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));

        std::filesystem::remove_all(file);
        files_.mp3("track.mp3", {1000, 1, 0.5}, {"--cbr", "-b", "128"});
        capture();
        const auto again = openOk(file);
        ASSERT_EQ(service_->play(again, nullptr), kMediaOk);
        EXPECT_TRUE(waitUntilHeard(1000, 0.25, 0.3));
        EXPECT_EQ(service_->close(again), kMediaOk);
    }
};

TEST_F(MpegUnplayableFileTest, ReplacedByADirectory)
{
    expectOpenFailsOnceSpoiled(
        [](const auto& file) {
            std::filesystem::remove(file);
            std::filesystem::create_directory(file);
        },
        platform::sound::kNotRegularFile);
}

TEST_F(MpegUnplayableFileTest, MadeUnreadable)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root from reading";
    expectOpenFailsOnceSpoiled(
        [](const auto& file) { std::filesystem::permissions(file, std::filesystem::perms::none); },
        platform::sound::kAccessDenied);
}

} // namespace
} // namespace ambrix::test
