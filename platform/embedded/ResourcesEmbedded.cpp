/*
 * Searches the table in order for an exact name; the first match wins.
 */
#include "platform/embedded/ResourcesEmbedded.h"

namespace platform::embedded {

std::span<const std::byte> ResourcesEmbedded::find(std::string_view name) const
{
    for (const Entry* e = kEntries; e->name != nullptr; ++e) {
        if (name == e->name)
            return std::as_bytes(std::span(e->data, e->size));
    }
    // An unknown name gives an empty span.
    return {};
}

} // namespace platform::embedded
