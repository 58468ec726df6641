#pragma once

#include "platform/win32/WindowsApi.h"

#include <cstddef>
#include <span>

namespace platform::win32 {

// A window's icons, big (caption, Alt+Tab) and small, made from the bytes of an .ico file and
// destroyed with this object. Each is made from the image platform/ico chooses for its size.
class IconWin32 {
public:
    // Throws ico::IcoError (a std::runtime_error) when the bytes are not a well-formed .ico
    // file, or the system cannot read the image chosen for a size.
    explicit IconWin32(std::span<const std::byte> icoFile);
    ~IconWin32();
    IconWin32(const IconWin32&) = delete;
    IconWin32& operator=(const IconWin32&) = delete;

    HICON bigIcon() const { return big_; }
    HICON smallIcon() const { return small_; }

private:
    HICON big_ = nullptr;
    HICON small_ = nullptr;
};

} // namespace platform::win32
