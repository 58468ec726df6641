#include "tests/win32/e2e/TopLevelWindows.h"

#include <tlhelp32.h>

#include <cstdio>
#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

std::string hex(const void* handle)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(handle)));
    return text;
}

std::string imageOf(DWORD pid)
{
    // The process list is read afresh each time: a window's process may have started a moment ago.
    HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    // Tested before ownership is taken: the failure value is not null, so the owner would try to
    // close it.
    if (taken == INVALID_HANDLE_VALUE)
        return "?";
    const OwnedHandle snapshot(taken);
    std::string image = "?";
    PROCESSENTRY32 entry{};
    // Process32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.get(), &entry); more != FALSE;
         more = Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ProcessID == pid) {
            image = entry.szExeFile;
            break;
        }
    }
    const auto slash = image.find_last_of("\\/");
    return slash == std::string::npos ? image : image.substr(slash + 1);
}

std::string classOf(HWND hwnd)
{
    char name[128] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string textOf(HWND hwnd)
{
    char text[512] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

BOOL CALLBACK emitControl(HWND control, LPARAM dialog)
{
    // The enumeration's parameter carries the dialog's handle, which ties the control to its
    // window line.
    emitLine("control\t" + hex(reinterpret_cast<HWND>(dialog)) + "\t" + classOf(control) + "\t" +
             textOf(control));
    return TRUE;
}

BOOL CALLBACK emitOne(HWND hwnd, LPARAM)
{
    emitLine("window\t" + describeWindow(hwnd));
    if (classOf(hwnd) == "#32770")
        EnumChildWindows(hwnd, &emitControl, reinterpret_cast<LPARAM>(hwnd));
    return TRUE;
}

} // namespace

bool isTopLevel(HWND hwnd)
{
    // GA_PARENT ignores owners, whereas GetParent can return one, so owned dialogs count too.
    return GetAncestor(hwnd, GA_PARENT) == GetDesktopWindow();
}

std::string describeWindow(HWND hwnd)
{
    if (IsWindow(hwnd) == FALSE)
        return hex(hwnd);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    RECT r{};
    GetWindowRect(hwnd, &r);
    const std::string tab = "\t";
    return hex(hwnd) + tab + std::to_string(pid) + tab + imageOf(pid) + tab + classOf(hwnd) + tab +
           (IsWindowVisible(hwnd) != FALSE ? "1" : "0") + tab +
           (IsWindowEnabled(hwnd) != FALSE ? "1" : "0") + tab + std::to_string(r.left) + tab +
           std::to_string(r.top) + tab + std::to_string(r.right - r.left) + tab +
           std::to_string(r.bottom - r.top) + tab + hex(GetWindow(hwnd, GW_OWNER)) + tab +
           textOf(hwnd);
}

void emitLine(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void emitAllWindows()
{
    EnumWindows(&emitOne, 0);
}
