/*
 * Judges an element by its name alone, without touching the file.
 */
#include "platform/sound/decoding/MpegElement.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace platform::sound {

bool hasMpegExtension(std::string_view element)
{
    // A dot in a folder name must not count: for "set.mp3/readme" the name is "readme", which has
    // no dot, so the answer is false. Without a slash the whole element is the name.
    const std::size_t slash = element.find_last_of('/');
    const std::string_view name =
        slash == std::string_view::npos ? element : element.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return false;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 4> kExtensions{"mp1", "mp2", "mp3", "mpa"};
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

} // namespace platform::sound
