// Holds a file open the way a copy in progress holds its target: for reading and writing, shared
// with nobody, so that every other open of it fails with a sharing violation.
//   HoldFile PATH   opens PATH, prints "held" and keeps it open until its standard input ends
// Status 1, with the system's error code on standard error, when the file cannot be opened.
#include "platform/win32/WindowsApi.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: HoldFile PATH\n");
        return 2;
    }
    const HANDLE file =
        CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "HoldFile: cannot open %s: error %lu\n", argv[1], GetLastError());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &read, nullptr) &&
           read > 0) {}
    CloseHandle(file);
    return 0;
}
