#pragma once

#include "platform/Resources.h"

namespace platform::win32 {

// The executable's RT_RCDATA resources (FindResource / LoadResource / LockResource). Resource
// names are stored in upper case and the system matches them in any case; to find a name only
// as it is written, a name with a lower-case letter finds nothing.
class ResourcesWin32 final : public Resources {
public:
    std::span<const std::byte> find(std::string_view name) const override;
};

} // namespace platform::win32
