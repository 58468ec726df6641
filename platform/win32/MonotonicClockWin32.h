#pragma once

#include <chrono>

namespace platform::win32 {

// Microseconds of the performance counter: monotonic, unaffected by changes of the wall clock.
std::chrono::microseconds monotonicNow();

} // namespace platform::win32
