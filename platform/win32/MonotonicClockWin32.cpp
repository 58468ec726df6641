/*
 * Converts performance counter ticks to microseconds, with the tick rate read once, on the first
 * call.
 */
#include "platform/win32/MonotonicClockWin32.h"

#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

std::chrono::microseconds monotonicNow()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    // Split so that counter * 1e6 cannot overflow.
    const LONGLONG whole = counter.QuadPart / frequency;
    const LONGLONG part = counter.QuadPart % frequency;
    // At 10,000,000 ticks a second, 25,000,000 ticks give 2 whole seconds and 5,000,000 left over:
    // 2,000,000 + 500,000 microseconds.
    return std::chrono::microseconds(whole * 1000000 + part * 1000000 / frequency);
}

} // namespace platform::win32
