// A close of the program's window starts the 2-second bound on its ending, as a signal does: a
// handler that asks the loop to end and then hangs (a sound device that does not answer) does not
// keep the process.
#include "platform/win32/PlatformWin32.h"
#include "platform/win32/WindowsApi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// Ends the process with status 3 after `ms`, should nothing else have: a hang the bound missed
// fails the test instead of running into CTest's timeout.
DWORD WINAPI guard(void* bound)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(bound)));
    ExitProcess(3);
}

void guardAfter(DWORD ms)
{
    CreateThread(nullptr, 0, &guard, reinterpret_cast<void*>(static_cast<UINT_PTR>(ms)), 0,
                 nullptr);
}

struct HangingClose final : platform::WindowEvents {
    explicit HangingClose(platform::EventLoop& l) : loop(l) {}
    void focusEntered() override {}
    void closeRequested() override
    {
        loop.quit();
        const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        WaitForSingleObject(never, INFINITE); // the teardown's call that never returns
    }
    platform::EventLoop& loop;
};

// The program's shape: its window, closed by `message`, its loop run to the end.
void closeWhileHanging(UINT message)
{
    guardAfter(20000); // ten times the bound
    platform::win32::PlatformWin32 platform;
    HangingClose events(platform.loop());
    platform::WindowSpec spec;
    spec.outer = {-80, -4, 112, 27};
    spec.caption = "Form1";
    const std::unique_ptr<platform::Window> window = platform.createWindow(spec, events);
    window->show();
    PostMessageA(FindWindowA("AmbrixWindow", "Form1"), message,
                 message == WM_SYSCOMMAND ? SC_CLOSE : 0, 0);
    platform.loop().run();
    std::exit(0); // the loop ended: the handler did not hang
}

TEST(EndingOnCloseWin32DeathTest, AHandlerThatHangsAfterTheCloseIsEndedByTheBound)
{
    for (const UINT message : {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_SYSCOMMAND)}) {
        SCOPED_TRACE(message == WM_CLOSE ? "WM_CLOSE" : "SC_CLOSE");
        EXPECT_EXIT(closeWhileHanging(message), ::testing::ExitedWithCode(1),
                    "did not close within 2 s");
    }
}

} // namespace
