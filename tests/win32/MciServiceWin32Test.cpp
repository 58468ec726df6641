// The MCI service on real MCI (Wine's, decoding with GStreamer, sounding through the test's own
// PulseAudio null sink). Runs in the directory MakeTestMedia.sh filled: tone3s.mp3 (3 s),
// blip1s.mp3 (1 s), garbage.mp3 and notes.xyz (no audio).
#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/MciServiceWin32.h"

#include "tests/win32/LoopRun.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;
using platform::kMediaOk;
using platform::win32::MciServiceWin32;
using platform::MediaDevice;
using platform::MediaMode;
using platform::MediaNotice;
using Clock = std::chrono::steady_clock;

namespace {

// One MPEG audio frame at 44.1 kHz: 1152 samples.
constexpr std::uint32_t kFrameMs = 27;

class MciServiceWin32Test : public ::testing::Test {
protected:
    // Gives the device even when the open failed: a fatal ASSERT needs a function returning void,
    // so the failure is only recorded and the test goes on.
    MediaDevice openOk(const char* file)
    {
        const auto opened = media.open(file, false);
        EXPECT_EQ(opened.error, kMediaOk) << file << ": " << media.errorText(opened.error).value_or("?");
        return opened.value;
    }

    // Runs the loop until `done` holds after a notice, at most `limit`.
    void runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        // The condition is polled every 20 ms, so it may look at any state, such as a position,
        // and not just at notices. When the limit passes first, the failure is recorded and the
        // test goes on.
        const auto check = loop.startTimer(20ms, [&] {
            if (done())
                loop.quit();
        });
        EXPECT_TRUE(runUntilQuit(loop, limit)) << "timed out";
    }

    // What the loop reports as fatal, such as an exception out of a handler, becomes a failure of
    // the running test.
    platform::win32::EventLoopWin32 loop{[](std::string_view message) { ADD_FAILURE() << message; }};
    // Declared after the loop it is given, so it is destroyed while that loop still exists.
    MciServiceWin32 media{loop};
};

// Shareable or not: Wine's MCI opens a file element alike either way (and refuses a second
// open of one file alike, as a duplicate alias), so only a flag it refuses would show here.
TEST_F(MciServiceWin32Test, OpensAFileByItsBareNameAtItsStartAndKnowsItsLength)
{
    for (const bool shareable : {false, true}) {
        SCOPED_TRACE(shareable ? "shareable" : "not shareable");
        const auto opened = media.open("tone3s.mp3", shareable);
        ASSERT_EQ(opened.error, kMediaOk) << media.errorText(opened.error).value_or("?");
        const MediaDevice device = opened.value;
        ASSERT_NE(device, 0u);
        const auto length = media.length(device);
        ASSERT_EQ(length.error, kMediaOk);
        // One frame of error is allowed either way: 2973 and 3027 pass, 3028 does not. The
        // subtraction is done on signed values, so that a length below 3000 does not wrap around.
        EXPECT_LE(static_cast<std::uint32_t>(std::abs(static_cast<int>(length.value) - 3000)), kFrameMs) << length.value;
        EXPECT_EQ(media.position(device).value, 0u);
        EXPECT_EQ(media.mode(device).value, MediaMode::Stopped);
        // The next round opens the same file, which is refused while this device has it open.
        EXPECT_EQ(media.close(device), kMediaOk);
    }
}

TEST_F(MciServiceWin32Test, AFileThatCannotBeOpenedGivesAnErrorWithItsText)
{
    for (const char* file : {"missing.mp3", "garbage.mp3", "notes.xyz", ""}) {
        const auto opened = media.open(file, false);
        EXPECT_NE(opened.error, kMediaOk) << file;
        EXPECT_EQ(opened.value, 0u) << file;
        const std::optional<std::string> text = media.errorText(opened.error);
        // Fatal, because the next check dereferences the text.
        ASSERT_TRUE(text.has_value()) << file << ": code " << opened.error;
        EXPECT_FALSE(text->empty()) << file;
    }
}

// Whether the element exists is found out before MCI is asked (Wine's MCI keeps a thread for
// every open of a missing file). The name is resolved as the device resolves it, so an existing
// file is never refused: from the current directory, whatever the case of its letters.
TEST_F(MciServiceWin32Test, AMissingElementIsNotFoundAndAnExistingOneOpensHoweverNamed)
{
    char folder[MAX_PATH] = "";
    ASSERT_NE(GetCurrentDirectoryA(sizeof folder, folder), 0u);
    const std::string absolute = std::string(folder) + "\\tone3s.mp3";
    const auto notFound = static_cast<platform::MediaError>(MCIERR_FILE_NOT_FOUND);
    struct Case {
        std::string element;
        platform::MediaError expected;
    };
    // A missing folder must give the same code as a missing file. The last three cases all name
    // one existing file: in capitals, with a relative path in mixed case, and with its full path.
    for (const Case& c : {Case{"missing.mp3", notFound}, Case{"no-such-folder\\tone3s.mp3", notFound},
                          Case{"TONE3S.MP3", kMediaOk}, Case{".\\Tone3s.Mp3", kMediaOk},
                          Case{absolute, kMediaOk}}) {
        const auto opened = media.open(c.element, false);
        EXPECT_EQ(opened.error, c.expected) << '"' << c.element << "\": " << media.errorText(opened.error).value_or("?");
        // Closed at once, since the next case may open the same file under another name.
        if (opened.error == kMediaOk) {
            EXPECT_EQ(media.close(opened.value), kMediaOk);
        }
    }
    EXPECT_TRUE(media.errorText(notFound).has_value());
}

// Counts the threads through a system snapshot. 0 means that the snapshot failed, as a running
// process has at least one thread.
std::size_t threadsOfThisProcess()
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    std::size_t count = 0;
    THREADENTRY32 entry{};
    // Thread32First fails unless the size is filled in.
    entry.dwSize = sizeof entry;
    // A thread snapshot covers the whole system whatever process id is passed, so the threads are
    // filtered by their owner. The comparison adds 1 or 0.
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    CloseHandle(snapshot);
    return count;
}

TEST_F(MciServiceWin32Test, OpensOfAMissingFileLeaveNoThreadBehind)
{
    media.open("missing.mp3", false); // whatever a first open sets up for good
    const std::size_t before = threadsOfThisProcess();
    ASSERT_GT(before, 0u);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(media.open("missing.mp3", false).error, kMediaOk);
    // A thread kept by each open would give before + 20. Fewer than before is fine, as an
    // unrelated thread may have ended meanwhile.
    EXPECT_LE(threadsOfThisProcess(), before);
}

TEST_F(MciServiceWin32Test, OnlyCodesMciKnowsHaveAText)
{
    EXPECT_TRUE(media.errorText(MCIERR_FILE_NOT_FOUND).has_value());
    EXPECT_TRUE(media.errorText(MCIERR_INVALID_DEVICE_ID).has_value());
    // The last two do not fit in 16 bits: cut to its low word, 0x10000 would be looked up as 0.
    for (platform::MediaError unknown : {999u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu})
        EXPECT_FALSE(media.errorText(unknown).has_value()) << unknown;
}

TEST_F(MciServiceWin32Test, PlayReturnsAtOnceAndTheNoticeComesAtTheEnd)
{
    const MediaDevice device = openOk("blip1s.mp3");
    const std::uint32_t length = media.length(device).value;
    std::vector<MediaNotice> notices;
    Clock::time_point ended;
    // Taken before play(), so that the measured time cannot come out shorter than the playing
    // itself.
    const Clock::time_point started = Clock::now();
    ASSERT_EQ(media.play(device, [&](MediaNotice n) {
        notices.push_back(n);
        ended = Clock::now();
    }), kMediaOk);
    EXPECT_EQ(media.mode(device).value, MediaMode::Playing); // returned while it plays

    runUntil([&] { return !notices.empty(); }, 30s);
    ASSERT_EQ(notices, std::vector<MediaNotice>{MediaNotice::Successful});
    // Only an early notice fails here: with a length of 1000 ms it may come after 850 ms but not
    // sooner. A late one is bounded by the 30 s above.
    EXPECT_GE(ended - started, std::chrono::milliseconds(length) - 150ms) << "the notice came before the end";
    EXPECT_EQ(media.mode(device).value, MediaMode::Stopped);
    EXPECT_EQ(media.position(device).value, length);
    EXPECT_EQ(media.close(device), kMediaOk);
}

TEST_F(MciServiceWin32Test, CloseStopsThePlayAndNoNoticeComesForItAfterwards)
{
    const MediaDevice device = openOk("blip1s.mp3");
    int notices = 0;
    ASSERT_EQ(media.play(device, [&](MediaNotice) { ++notices; }), kMediaOk);
    // Lets the play get under way, so that the close interrupts it well before the end of the 1 s
    // file.
    runFor(loop, 200ms);
    EXPECT_EQ(media.close(device), kMediaOk);
    // Past the medium's end: a notice of the closed device would have come by now.
    runFor(loop, 2s);
    EXPECT_EQ(notices, 0);
    // The closed id is refused by queries and by a second close alike, with MCI's own code for an
    // invalid device.
    EXPECT_EQ(media.mode(device).error, static_cast<platform::MediaError>(MCIERR_INVALID_DEVICE_ID));
    EXPECT_EQ(media.close(device), static_cast<platform::MediaError>(MCIERR_INVALID_DEVICE_ID));
}

TEST_F(MciServiceWin32Test, SeekToStartStopsThePlayRewindsAndSupersedesItsNotice)
{
    const MediaDevice device = openOk("tone3s.mp3");
    std::vector<MediaNotice> notices;
    ASSERT_EQ(media.play(device, [&](MediaNotice n) { notices.push_back(n); }), kMediaOk);
    // The position must have left 0 first, or the check for the rewind would prove nothing.
    runUntil([&] { return media.position(device).value >= 300; }, 30s);

    EXPECT_EQ(media.seekToStart(device), kMediaOk);
    EXPECT_EQ(media.position(device).value, 0u);
    EXPECT_EQ(media.mode(device).value, MediaMode::Stopped);
    // The loop has to run for the notice to be seen, so the wait comes after the checks of the
    // device's state. The list must then hold one Superseded and no Successful.
    runUntil([&] { return !notices.empty(); }, 10s);
    EXPECT_EQ(notices, std::vector<MediaNotice>{MediaNotice::Superseded});
    EXPECT_EQ(media.close(device), kMediaOk);
}

TEST_F(MciServiceWin32Test, ALaterPlaySupersedesTheEarlierOne)
{
    const MediaDevice device = openOk("blip1s.mp3");
    std::vector<MediaNotice> first;
    std::vector<MediaNotice> second;
    ASSERT_EQ(media.play(device, [&](MediaNotice n) { first.push_back(n); }), kMediaOk);
    ASSERT_EQ(media.play(device, [&](MediaNotice n) { second.push_back(n); }), kMediaOk);
    // Waiting for the second play is enough: the first one's notice must have come by then, and
    // just once.
    runUntil([&] { return !second.empty(); }, 30s);
    EXPECT_EQ(first, std::vector<MediaNotice>{MediaNotice::Superseded});
    EXPECT_EQ(second, std::vector<MediaNotice>{MediaNotice::Successful});
    EXPECT_EQ(media.close(device), kMediaOk);
}

TEST_F(MciServiceWin32Test, AHandlerMayCloseItsDevice)
{
    const MediaDevice device = openOk("blip1s.mp3");
    // 1 marks that the handler has not run; the wait below ends when the result of close()
    // replaces it.
    platform::MediaError closed = 1;
    // The device is closed from inside the handler of its own notice, so the service must cope
    // with losing the device during that call.
    ASSERT_EQ(media.play(device, [&](MediaNotice) { closed = media.close(device); }), kMediaOk);
    runUntil([&] { return closed != 1; }, 30s);
    EXPECT_EQ(closed, kMediaOk);
}

TEST_F(MciServiceWin32Test, DeviceIdsAreNeverReused)
{
    const MediaDevice first = openOk("blip1s.mp3");
    ASSERT_EQ(media.close(first), kMediaOk);
    const MediaDevice second = openOk("blip1s.mp3"); // MCI gives the same id again
    EXPECT_NE(second, first);
    EXPECT_NE(second, 0u);
    // The old id must not reach the second device, although MCI itself uses one id for both. This
    // is why the service's ids have to differ from MCI's.
    EXPECT_EQ(media.length(first).error, static_cast<platform::MediaError>(MCIERR_INVALID_DEVICE_ID));
    EXPECT_EQ(media.close(second), kMediaOk);
}

TEST_F(MciServiceWin32Test, TwoDevicesPlayAtOnceAndEachGetsItsOwnNotice)
{
    const MediaDevice a = openOk("blip1s.mp3");
    const MediaDevice b = openOk("tone3s.mp3");
    std::vector<char> order;
    // Any notice but Successful is recorded as '?', so the one comparison of the order below
    // checks the kind of both notices, their number and whose they are. The 1 s file has to end
    // before the 3 s one.
    ASSERT_EQ(media.play(a, [&](MediaNotice n) { order.push_back(n == MediaNotice::Successful ? 'a' : '?'); }), kMediaOk);
    ASSERT_EQ(media.play(b, [&](MediaNotice n) { order.push_back(n == MediaNotice::Successful ? 'b' : '?'); }), kMediaOk);
    runUntil([&] { return order.size() == 2; }, 30s);
    EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
    EXPECT_EQ(media.close(a), kMediaOk);
    EXPECT_EQ(media.close(b), kMediaOk);
}

TEST_F(MciServiceWin32Test, DestroyingTheServiceClosesItsDevicesWithoutNotices)
{
    int notices = 0;
    {
        // A second service on the fixture's loop, destroyed at the end of the block while its file
        // still plays. The loop and the counter outlive it, so a late notice would be counted.
        MciServiceWin32 own{loop};
        const auto opened = own.open("blip1s.mp3", false);
        ASSERT_EQ(opened.error, kMediaOk);
        ASSERT_EQ(own.play(opened.value, [&](MediaNotice) { ++notices; }), kMediaOk);
    }
    // Runs past the end of the 1 s file, when a notice of the play would be due.
    runFor(loop, 2s);
    EXPECT_EQ(notices, 0);
}

} // namespace
