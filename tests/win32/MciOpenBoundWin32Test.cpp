// The MCI service's open, bounded and checked first: the real service over a stand-in for
// mciSendCommandA whose MCI_OPEN waits until the test lets it go (as Wine's does for a stopped
// sound server, or for ever on some WAV content), and over real MCI (Wine's) for the files it
// must never be asked about. Runs in the directory MakeTestMedia.sh filled (tone3s.mp3,
// garbage.mp3).
#include "platform/win32/CriticalSectionWin32.h"
#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/MciServiceWin32.h"
#include "platform/win32/MessageWindowWin32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using platform::kMediaOk;
using platform::MediaError;
using platform::win32::kMciNotResponding;
using platform::win32::MciServiceWin32;

namespace {

// A long bound: an open that returns before the stand-in answers was ended by what the test did,
// not by the bound (a fault makes the test run into CTest's timeout).
constexpr auto kNever = std::chrono::milliseconds(10 * 60 * 1000);

// The stand-in MCI. MCI_OPEN waits on `release` (once it is set, opens answer at once) and then
// opens device 7, then 8, and so on; every command is recorded with the thread it came from.
struct StandIn {
    struct Command {
        UINT command;
        MCIDEVICEID device;
        DWORD thread;
    };

    static StandIn* current;
    platform::win32::CriticalSectionWin32 lock;
    std::vector<Command> commands; // guarded by lock
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE closed = CreateEventA(nullptr, TRUE, FALSE, nullptr); // an MCI_CLOSE came
    MCIDEVICEID nextDevice = 7;

    StandIn() { current = this; }
    ~StandIn()
    {
        current = nullptr;
        CloseHandle(release);
        CloseHandle(closed);
    }

    static MCIERROR WINAPI send(MCIDEVICEID device, UINT command, DWORD_PTR, DWORD_PTR parameters)
    {
        StandIn& self = *current;
        {
            platform::win32::CriticalSectionWin32::Lock held(self.lock);
            self.commands.push_back({command, device, GetCurrentThreadId()});
        }
        if (command == MCI_OPEN) {
            WaitForSingleObject(self.release, INFINITE);
            platform::win32::CriticalSectionWin32::Lock held(self.lock);
            reinterpret_cast<MCI_OPEN_PARMSA*>(parameters)->wDeviceID = self.nextDevice++;
        } else if (command == MCI_CLOSE) {
            SetEvent(self.closed);
        }
        return 0;
    }

    std::vector<Command> sent()
    {
        platform::win32::CriticalSectionWin32::Lock held(lock);
        return commands;
    }
    std::size_t count(UINT command)
    {
        std::size_t n = 0;
        for (const Command& c : sent())
            n += c.command == command ? 1 : 0;
        return n;
    }
};
StandIn* StandIn::current = nullptr;

class MciOpenBoundWin32Test : public ::testing::Test {
protected:
    platform::win32::EventLoopWin32 loop{
        [](std::string_view message) { ADD_FAILURE() << message; }};
    StandIn mci;
};

TEST_F(MciOpenBoundWin32Test, AnOpenPastItsBoundFailsAndTheLateDeviceIsClosedAgain)
{
    MciServiceWin32 media(loop, &StandIn::send, 300ms);
    const auto stuck = media.open("tone3s.mp3", false);
    EXPECT_EQ(stuck.error, kMciNotResponding);
    EXPECT_EQ(stuck.value, 0u);
    EXPECT_EQ(media.errorText(stuck.error), "The sound system is not responding.");

    // While the first one is stuck, the next fails at once, without asking MCI again.
    EXPECT_EQ(media.open("tone3s.mp3", false).error, kMciNotResponding);
    EXPECT_EQ(mci.count(MCI_OPEN), 1u);

    // It completes: the device it opened is closed again (nobody has its id), after its time
    // format was set as for any open, all from the thread that sends MCI its commands.
    SetEvent(mci.release);
    ASSERT_EQ(WaitForSingleObject(mci.closed, 30000), WAIT_OBJECT_0)
        << "the late device was never closed";
    const std::vector<StandIn::Command> sent = mci.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1].command, static_cast<UINT>(MCI_SET));
    EXPECT_EQ(sent[2].command, static_cast<UINT>(MCI_CLOSE));
    EXPECT_EQ(sent[2].device, 7u);
    EXPECT_NE(sent[0].thread, GetCurrentThreadId()) << "MCI_OPEN was sent from the loop's thread";
    EXPECT_EQ(sent[2].thread, sent[0].thread);

    // Then the service works again: the same commands, in the same order, answered in time.
    // (An open racing the late close fails at once as well; one is retried until it is served.)
    platform::MediaResult<platform::MediaDevice> opened{kMciNotResponding, 0};
    for (int tries = 0; tries < 100 && opened.error == kMciNotResponding; ++tries) {
        opened = media.open("tone3s.mp3", false);
        if (opened.error == kMciNotResponding)
            WaitForSingleObject(mci.release, 10); // set: a yield to the opening thread, not a wait
    }
    ASSERT_EQ(opened.error, kMediaOk);
    EXPECT_NE(opened.value, 0u);
    EXPECT_EQ(mci.count(MCI_OPEN), 2u);
    EXPECT_EQ(media.close(opened.value), kMediaOk);
    EXPECT_EQ(mci.sent().back().command, static_cast<UINT>(MCI_CLOSE));
    EXPECT_EQ(mci.sent().back().thread, sent[0].thread)
        << "a device takes commands only from the thread that opened it";
}

// A close while MCI is stuck on another command is not waited for: the device is gone for the
// program at once, and its MCI_CLOSE is sent once MCI answers again, before the next open.
TEST_F(MciOpenBoundWin32Test, ACloseWhileMciIsStuckReachesItOnceItAnswers)
{
    MciServiceWin32 media(loop, &StandIn::send, 300ms);
    SetEvent(mci.release);
    const auto first = media.open("tone3s.mp3", false); // device 7
    ASSERT_EQ(first.error, kMediaOk);
    ResetEvent(mci.release);
    EXPECT_EQ(media.open("blip1s.mp3", false).error, kMciNotResponding); // stuck: device 8, late

    EXPECT_EQ(media.close(first.value), kMediaOk);
    EXPECT_EQ(media.length(first.value).error, static_cast<MediaError>(MCIERR_INVALID_DEVICE_ID));
    EXPECT_EQ(mci.count(MCI_CLOSE), 0u);

    SetEvent(mci.release);
    ASSERT_EQ(WaitForSingleObject(mci.closed, 30000), WAIT_OBJECT_0)
        << "the late device was never closed";
    platform::MediaResult<platform::MediaDevice> next{kMciNotResponding, 0};
    for (int tries = 0; tries < 100 && next.error == kMciNotResponding; ++tries) {
        next = media.open("tone3s.mp3", false);
        if (next.error == kMciNotResponding)
            WaitForSingleObject(mci.release, 10); // set: a yield to the opening thread, not a wait
    }
    ASSERT_EQ(next.error, kMediaOk);
    std::vector<MCIDEVICEID> closedBeforeTheOpen;
    for (const StandIn::Command& c : mci.sent()) {
        if (c.command == MCI_CLOSE)
            closedBeforeTheOpen.push_back(c.device);
        if (c.command == MCI_OPEN && closedBeforeTheOpen.size() == 2)
            break;
    }
    EXPECT_EQ(closedBeforeTheOpen, (std::vector<MCIDEVICEID>{8, 7}));
    EXPECT_EQ(mci.count(MCI_CLOSE), 2u);
}

// What ends the wait at once: a close of one of the thread's windows (the taskbar's, a window
// manager's, taskkill's), or the loop's end, waiting in the queue. The open fails, and the
// message is left there for the loop to handle.
TEST_F(MciOpenBoundWin32Test, AnOpenStopsWaitingWhenTheProgramIsBeingClosed)
{
    platform::win32::MessageWindowWin32 window(
        loop, [](UINT, WPARAM, LPARAM) { return std::optional<LRESULT>(); });
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
    };
    for (const Case& c : {Case{"WM_CLOSE", WM_CLOSE, 0}, Case{"SC_CLOSE", WM_SYSCOMMAND, SC_CLOSE},
                          Case{"WM_QUIT", WM_QUIT, 0}}) {
        SCOPED_TRACE(c.what);
        StandIn stuck;
        {
            MciServiceWin32 media(loop, &StandIn::send, kNever);
            ASSERT_TRUE(PostMessageA(window.handle(), c.message, c.wParam, 0));
            EXPECT_EQ(media.open("tone3s.mp3", false).error, kMciNotResponding);
            EXPECT_EQ(WaitForSingleObject(stuck.release, 0), static_cast<DWORD>(WAIT_TIMEOUT));
            MSG msg;
            EXPECT_TRUE(PeekMessageA(&msg, nullptr, c.message, c.message, PM_REMOVE))
                << "the message is gone";
            // Destroyed with the open still stuck: it does not wait for it.
        }
        SetEvent(stuck.release);
        EXPECT_EQ(WaitForSingleObject(stuck.closed, 30000), WAIT_OBJECT_0)
            << "the late device was never closed";
    }
}

// A file MCI would fail on is answered with the error it stands for, and MCI is not asked:
// Wine's MCI keeps a thread and a megabyte for each such open.
class MciElementCheckTest : public ::testing::Test {
protected:
    static MCIERROR WINAPI counting(MCIDEVICEID device, UINT command, DWORD_PTR flags,
                                    DWORD_PTR parameters)
    {
        if (command == MCI_OPEN)
            ++opens;
        return mciSendCommandA(device, command, flags, parameters);
    }
    static inline int opens = 0;

    platform::win32::EventLoopWin32 loop{
        [](std::string_view message) { ADD_FAILURE() << message; }};
    MciServiceWin32 media{loop, &MciElementCheckTest::counting, MciServiceWin32::kCommandBound};
};

TEST_F(MciElementCheckTest, AFileMciCannotOpenIsAnsweredWithoutAskingIt)
{
    CreateDirectoryA("Folder.MP3", nullptr);
    std::ofstream("empty.mp3", std::ios::trunc).close();
    CopyFileA("tone3s.mp3", "locked.mp3", FALSE);
    // Held as a copy in progress holds it: written, not shared.
    const HANDLE held = CreateFileA("locked.mp3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Written by another, reading shared: the devices do not share writing, so MCI fails too.
    CopyFileA("tone3s.mp3", "written.mp3", FALSE);
    const HANDLE writer = CreateFileA("written.mp3", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    struct Case {
        const char* file;
        MediaError error;
    };
    for (const Case& c :
         {Case{"missing.mp3", MCIERR_FILE_NOT_FOUND},
          Case{"nowhere\\tone3s.mp3", MCIERR_FILE_NOT_FOUND},
          Case{"Folder.MP3", MCIERR_FILE_NOT_FOUND}, Case{"folder.mp3", MCIERR_FILE_NOT_FOUND},
          Case{"locked.mp3", MCIERR_FILE_READ}, Case{"written.mp3", MCIERR_FILE_READ},
          Case{"empty.mp3", MCIERR_INVALID_FILE}, Case{"NUL", MCIERR_INVALID_FILE}}) {
        SCOPED_TRACE(c.file);
        opens = 0;
        for (int tick = 0; tick < 3; ++tick) {
            const auto opened = media.open(c.file, false);
            EXPECT_EQ(opened.error, c.error) << media.errorText(opened.error).value_or("?");
            EXPECT_EQ(opened.value, 0u);
        }
        EXPECT_EQ(opens, 0) << "MCI was asked";
        EXPECT_TRUE(media.errorText(c.error).has_value());
    }
    CloseHandle(writer);
    CloseHandle(held);

    // What the check cannot tell is MCI's to say; what it lets through opens.
    opens = 0;
    EXPECT_NE(media.open("garbage.mp3", false).error, kMediaOk);
    const auto played = media.open("locked.mp3", false); // no longer held
    EXPECT_EQ(played.error, kMediaOk) << media.errorText(played.error).value_or("?");
    EXPECT_EQ(opens, 2);
    if (played.ok()) {
        EXPECT_EQ(media.close(played.value), kMediaOk);
    }
    DeleteFileA("locked.mp3");
    DeleteFileA("written.mp3");
    DeleteFileA("empty.mp3");
    RemoveDirectoryA("Folder.MP3");
}

} // namespace

namespace {

// What MCI refused stands while the file is unchanged: Wine's MCI keeps some memory for each
// failed open of a file it cannot decode, asked every tick while the box is up. A file changed
// since, or another element, is asked about at once.
TEST_F(MciElementCheckTest, MciIsNotAskedAgainAboutAnUnchangedFileItRefused)
{
    const auto write = [](const char* text) {
        std::ofstream("words.mp3", std::ios::trunc) << text;
    };
    write("these are the words of a song, not its sound\n");
    opens = 0;
    const MediaError refused = media.open("words.mp3", false).error;
    ASSERT_NE(refused, kMediaOk);
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ(media.open("words.mp3", false).error, refused);
    EXPECT_EQ(opens, 1);

    // Another element is asked about, and each one's refusal stands beside the other's (the two
    // tracks take turns once both are due).
    EXPECT_NE(media.open("garbage.mp3", false).error, kMediaOk);
    EXPECT_EQ(opens, 2);
    for (int tick = 0; tick < 5; ++tick) {
        EXPECT_NE(media.open("garbage.mp3", false).error, kMediaOk);
        EXPECT_EQ(media.open("words.mp3", false).error, refused);
    }
    EXPECT_EQ(opens, 2);

    write("other words, longer than the first ones were\n"); // changed: asked again
    EXPECT_NE(media.open("garbage.mp3", false).error, kMediaOk);
    EXPECT_NE(media.open("words.mp3", false).error, kMediaOk);
    EXPECT_EQ(opens, 3);

    CopyFileA("tone3s.mp3", "words.mp3", FALSE); // made right: it opens at once
    const auto opened = media.open("words.mp3", false);
    EXPECT_EQ(opened.error, kMediaOk) << media.errorText(opened.error).value_or("?");
    if (opened.ok()) {
        EXPECT_EQ(media.close(opened.value), kMediaOk);
    }
    DeleteFileA("words.mp3");
}

} // namespace
