#pragma once

#include <string>
#include <string_view>

namespace platform::win32 {

// The system's message for a GetLastError() code.
std::string systemErrorText(unsigned long code);

// Throws std::runtime_error: "<what>: <the system's message for GetLastError()>".
[[noreturn]] void throwLastError(std::string_view what);

} // namespace platform::win32
