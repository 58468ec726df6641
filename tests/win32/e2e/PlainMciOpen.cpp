// A stand-in for a program with no guard on its DLL search: it imports winmm at start and opens
// the file its command line names with MCI, as the program opens its soundtracks, then closes
// it. Run beside a planted DLL, it shows that the planting works, so that the end-to-end
// script's check that the program never loads one can fail. Prints MCI's answer to the open.
#include "platform/win32/WindowsApi.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: PlainMciOpen FILE\n", stderr);
        return 2;
    }
    MCI_OPEN_PARMSA open{};
    open.lpstrElementName = argv[1];
    const MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT,
                                           reinterpret_cast<DWORD_PTR>(&open));
    std::printf("open %lu\n", static_cast<unsigned long>(error));
    if (error == 0) {
        MCI_GENERIC_PARMS close{};
        mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
    }
    return 0;
}
