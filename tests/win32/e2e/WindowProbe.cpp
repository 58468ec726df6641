// Reads the top-level windows of the Wine session it runs in, for the end-to-end scripts.
//
//   WindowProbe list            every top-level window now, one "window" line each, then "end"
//   WindowProbe watch SECONDS   the same list, then "watching", then a "create" line for each
//                               top-level window created in any process, until its standard
//                               input ends or SECONDS have passed (a guard); then the list again
//                               and "end"
//   WindowProbe mci-text CODE   prints "mci", CODE and MCI's text for that error code (empty
//                               when MCI has none)
//
// Lines are tab-separated: the kind, then the window as TopLevelWindows.h describes it. Events
// come from an out-of-context WinEvent hook, so the probe waits in its message loop for them and
// never looks again and again. Wine (8.0) reports a window's creation, but not its showing,
// retitling or destruction: whether a window is still there is for a listing to tell. A window is
// described at its creation, before its creator has titled it (a message box gets its title only
// then), so each new window is described once more, in a "settled" line, as soon as its thread
// has handled a message sent to it, which it does once it waits for input again (a message box:
// in the box's modal loop).
#include "tests/win32/e2e/TopLevelWindows.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

namespace {

void CALLBACK onSettled(HWND hwnd, UINT, ULONG_PTR, LRESULT)
{
    emitLine("settled\t" + describeWindow(hwnd));
}

void CALLBACK onWinEvent(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD,
                         DWORD)
{
    if (event != EVENT_OBJECT_CREATE || object != OBJID_WINDOW || child != CHILDID_SELF ||
        !isTopLevel(hwnd))
        return;
    emitLine("create\t" + describeWindow(hwnd));
    SendMessageCallbackA(hwnd, WM_NULL, 0, 0, &onSettled, 0);
}

// Reads standard input to its end, then ends the watch: the reader closes the pipe to stop it.
DWORD WINAPI awaitInputEnd(void* mainThread)
{
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) !=
               FALSE &&
           got > 0) {}
    PostThreadMessageA(static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(mainThread)), WM_QUIT, 0, 0);
    return 0;
}

struct HookRemover {
    void operator()(HWINEVENTHOOK hook) const { UnhookWinEvent(hook); }
};

int watch(unsigned seconds)
{
    const std::unique_ptr<std::remove_pointer_t<HWINEVENTHOOK>, HookRemover> hook(
        SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, &onWinEvent, 0, 0,
                        WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS));
    if (!hook) {
        std::fprintf(stderr, "WindowProbe: SetWinEventHook failed (%lu)\n", GetLastError());
        return 1;
    }
    emitAllWindows();
    emitLine("watching");
    const UINT_PTR timer = SetTimer(nullptr, 0, seconds * 1000, nullptr);
    // The thread is left to the end of the process: it may be blocked in ReadFile.
    HANDLE reader = CreateThread(
        nullptr, 0, &awaitInputEnd,
        reinterpret_cast<void*>(static_cast<ULONG_PTR>(GetCurrentThreadId())), 0, nullptr);
    if (reader != nullptr)
        CloseHandle(reader);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer)
            break;
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, timer);
    emitAllWindows();
    emitLine("end");
    return 0;
}

int mciText(const char* code)
{
    const auto error = static_cast<MCIERROR>(std::strtoul(code, nullptr, 10));
    char text[256] = "";
    if (mciGetErrorStringA(error, text, sizeof text) == FALSE)
        text[0] = '\0';
    emitLine("mci\t" + std::to_string(error) + "\t" + text);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "list" && argc == 2) {
        emitAllWindows();
        emitLine("end");
        return 0;
    }
    if (command == "watch" && argc == 3) {
        const long seconds = std::strtol(argv[2], nullptr, 10);
        if (seconds > 0 && seconds < 3600)
            return watch(static_cast<unsigned>(seconds));
    }
    if (command == "mci-text" && argc == 3)
        return mciText(argv[2]);
    std::fprintf(stderr, "usage: WindowProbe list | watch SECONDS | mci-text CODE\n");
    return 2;
}
