// Times MCI_OPEN (with MCI_WAIT, the device picked by extension) and MCI_CLOSE of each file it
// is given, a few rounds each; the first open of a session includes the decoder's start-up.
//   WineSession.py run DIR -- win32_mci_open_bench.exe FILE...
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mmsystem.h>

#include <cstdio>

namespace {

double msSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER now;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        for (int round = 0; round < 5; ++round) {
            MCI_OPEN_PARMSA open{};
            open.lpstrElementName = argv[i];
            LARGE_INTEGER start;
            QueryPerformanceCounter(&start);
            const MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT,
                                                   reinterpret_cast<DWORD_PTR>(&open));
            const double openMs = msSince(start);
            if (error != 0) {
                std::printf("%s: open failed, MCI error %lu\n", argv[i], error);
                return 1;
            }
            QueryPerformanceCounter(&start);
            MCI_GENERIC_PARMS close{};
            mciSendCommandA(open.wDeviceID, MCI_CLOSE, MCI_WAIT,
                            reinterpret_cast<DWORD_PTR>(&close));
            std::printf("%s round %d: open %.1f ms, close %.1f ms\n", argv[i], round + 1, openMs,
                        msSince(start));
        }
    }
    return 0;
}
