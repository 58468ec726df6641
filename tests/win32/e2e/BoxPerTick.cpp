// A stand-in for a program whose error report has no guard against repeats: every tick of a
// one-second timer shows a new error box titled "Ambrixprj", while the boxes before it are still
// up (each runs its modal loop inside the one below, which goes on dispatching the timer). The
// end-to-end script watches it to show that its count of boxes would catch such a program.
#include "platform/win32/WindowsApi.h"

namespace {

void CALLBACK onTick(HWND, UINT, UINT_PTR, DWORD)
{
    MessageBoxA(nullptr, "A problem occurred.", "Ambrixprj", MB_OK | MB_ICONERROR);
}

void CALLBACK onLimit(HWND, UINT, UINT_PTR, DWORD)
{
    ExitProcess(0); // a guard, should nobody end it: the boxes' nested loops are not unwound
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    SetTimer(nullptr, 0, 1000, &onTick);
    SetTimer(nullptr, 0, 60000, &onLimit);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
        DispatchMessageA(&msg);
    return 0;
}
