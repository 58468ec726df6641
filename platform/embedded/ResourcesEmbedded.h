#pragma once

#include "platform/Resources.h"

#include <cstddef>

namespace platform::embedded {

struct Entry {
    const char* name;
    const unsigned char* data;
    std::size_t size;
};
// Defined by the file the build generates from res/ (cmake/EmbedResources.cmake); the last
// entry has a null name.
extern const Entry kEntries[];

// The resources the build compiled into the executable as byte arrays.
class ResourcesEmbedded final : public Resources {
public:
    std::span<const std::byte> find(std::string_view name) const override;
};

} // namespace platform::embedded
