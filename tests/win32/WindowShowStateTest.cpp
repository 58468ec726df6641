// The first show() honours the show state the process was started in. Each case starts this
// test program again as a child, with that state in its STARTUPINFO; the child shows the stored
// main window and reports what became of it in its exit code.
#include "platform/win32/PlatformWin32.h"
#include "platform/win32/WindowWin32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr DWORD kAppVisible = 1;
constexpr DWORD kAppIconic = 2;
constexpr DWORD kWindowVisible = 4;
constexpr DWORD kWindowZoomed = 8;
constexpr DWORD kChildFailed = 0x100;

struct NoEvents final : platform::WindowEvents {
    void focusEntered() override {}
    void closeRequested() override {}
};

DWORD runChildWithShowState(WORD showState)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string command = std::string("\"") + exe + "\" --show-state-child";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = showState;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(exe, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return kChildFailed;
    DWORD code = kChildFailed;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, kChildFailed);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(WindowWin32ShowState, TheFirstShowHonoursTheStartUpShowState)
{
    struct Case {
        const char* name;
        WORD state;
        DWORD expected;
    };
    const std::vector<Case> cases{
        {"normal", SW_SHOWNORMAL, kAppVisible | kWindowVisible},
        {"default", SW_SHOWDEFAULT, kAppVisible | kWindowVisible},
        // Minimised: the taskbar entry is, which hides the windows it owns.
        {"minimised", SW_SHOWMINNOACTIVE, kAppVisible | kAppIconic},
        {"minimised, active", SW_SHOWMINIMIZED, kAppVisible | kAppIconic},
        {"maximised", SW_SHOWMAXIMIZED, kAppVisible | kWindowVisible | kWindowZoomed},
        {"hidden", SW_HIDE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runChildWithShowState(c.state), c.expected) << c.name;
}

} // namespace

int runShowStateChild(int, char**)
{
    try {
        platform::win32::PlatformWin32 platform;
        NoEvents events;
        platform::WindowSpec params;
        params.outer = {-80, -4, 112, 27};
        params.caption = "Form1";
        params.enabled = false;
        const auto window = platform.createWindow(params, events);
        window->show();
        const HWND hwnd = dynamic_cast<platform::win32::WindowWin32&>(*window).handle();
        const HWND app = GetWindow(hwnd, GW_OWNER);
        DWORD result = 0;
        result |= IsWindowVisible(app) ? kAppVisible : 0;
        result |= IsIconic(app) ? kAppIconic : 0;
        result |= IsWindowVisible(hwnd) ? kWindowVisible : 0;
        result |= IsZoomed(hwnd) ? kWindowZoomed : 0;
        return static_cast<int>(result);
    } catch (...) {
        return static_cast<int>(kChildFailed);
    }
}
