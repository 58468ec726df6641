/*
 * Turns Win32 error codes into readable text and throws that text as an exception.
 */
#include "platform/win32/Win32Error.h"

#include "platform/win32/WindowsApi.h"

#include <stdexcept>

namespace platform::win32 {

std::string systemErrorText(unsigned long code)
{
    char buffer[512];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // An unknown code leaves the length 0, so 99999 gives "system error 99999".
    if (text.empty())
        text = "system error " + std::to_string(code);
    return text;
}

void throwLastError(std::string_view what)
{
    // Read first, because building the strings could change the thread's last error.
    const DWORD code = GetLastError();
    throw std::runtime_error(std::string(what) + ": " + systemErrorText(code));
}

} // namespace platform::win32
