#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform {

// The data resources built into the executable (the stored window definition TFORM1 and the
// icon MAINICON), looked up by name, letter case as given.
class Resources {
public:
    virtual ~Resources() = default;
    // The resource's bytes, valid as long as this object; empty when there is no such resource.
    virtual std::span<const std::byte> find(std::string_view name) const = 0;
};

} // namespace platform
