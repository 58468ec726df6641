/*
 * Ties a critical section's setup and deletion to an object's lifetime, and its entry and exit to
 * a Lock's scope, so exceptions also release it.
 */
#pragma once

#include "platform/win32/WindowsApi.h"

namespace platform::win32 {

// A Win32 critical section, owned; the win32 thread model's libstdc++ has no std::mutex.
class CriticalSectionWin32 {
public:
    CriticalSectionWin32() { InitializeCriticalSection(&section_); }
    ~CriticalSectionWin32() { DeleteCriticalSection(&section_); }
    CriticalSectionWin32(const CriticalSectionWin32&) = delete;
    CriticalSectionWin32& operator=(const CriticalSectionWin32&) = delete;

    class Lock {
    public:
        // Blocks while another thread holds the section; the owning thread may enter again, each
        // Lock undoing one entry.
        explicit Lock(CriticalSectionWin32& cs) : cs_(cs) { EnterCriticalSection(&cs_.section_); }
        ~Lock() { LeaveCriticalSection(&cs_.section_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        CriticalSectionWin32& cs_;
    };

private:
    CRITICAL_SECTION section_;
};

} // namespace platform::win32
