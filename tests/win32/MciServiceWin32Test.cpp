// What the MCI service does of its own on real MCI (Wine's): its check of an element before MCI
// sees it, and MCI's codes. The rules every media service keeps are checked on it by the
// contract suite (tests/media). Runs in the directory MakeTestMedia.sh filled: tone3s.mp3 (3 s),
// blip1s.mp3 (1 s), garbage.mp3 and notes.xyz (no audio).
#include "platform/win32/MciServiceWin32.h"
#include "platform/win32/EventLoopWin32.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>
#include <string_view>

using platform::kMediaOk;
using platform::MediaDevice;
using platform::win32::MciServiceWin32;

namespace {

class MciServiceWin32Test : public ::testing::Test {
protected:
    platform::win32::EventLoopWin32 loop{
        [](std::string_view message) { ADD_FAILURE() << message; }};
    MciServiceWin32 media{loop};
};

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
    for (const Case& c :
         {Case{"missing.mp3", notFound}, Case{"no-such-folder\\tone3s.mp3", notFound},
          Case{"TONE3S.MP3", kMediaOk}, Case{".\\Tone3s.Mp3", kMediaOk},
          Case{absolute, kMediaOk}}) {
        const auto opened = media.open(c.element, false);
        EXPECT_EQ(opened.error, c.expected)
            << '"' << c.element << "\": " << media.errorText(opened.error).value_or("?");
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

// The rules every service keeps are the contract suite's (tests/media); MCI's own code for a
// device that is not open is this service's: for an id MCI never gave, and for one closed
// (which MCI hands out again, the service not).
TEST_F(MciServiceWin32Test, ADeviceNotOpenGivesMcisInvalidDeviceCode)
{
    const auto invalid = static_cast<platform::MediaError>(MCIERR_INVALID_DEVICE_ID);
    const auto opened = media.open("blip1s.mp3", false);
    ASSERT_EQ(opened.error, kMediaOk) << media.errorText(opened.error).value_or("?");
    ASSERT_EQ(media.close(opened.value), kMediaOk);
    const auto reopened = media.open("blip1s.mp3", false);
    ASSERT_EQ(reopened.error, kMediaOk);
    for (const MediaDevice device : {opened.value, MediaDevice{4242}}) {
        EXPECT_EQ(media.play(device, nullptr), invalid) << device;
        EXPECT_EQ(media.length(device).error, invalid) << device;
        EXPECT_EQ(media.position(device).error, invalid) << device;
        EXPECT_EQ(media.mode(device).error, invalid) << device;
        EXPECT_EQ(media.seekToStart(device), invalid) << device;
        EXPECT_EQ(media.close(device), invalid) << device;
    }
    EXPECT_EQ(media.close(reopened.value), kMediaOk);
}

} // namespace
