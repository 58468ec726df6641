#pragma once

#include <string>
#include <string_view>

namespace platform {

// The title the application goes by, on every platform alike (the Win32 application window's
// caption, the error boxes' title): the executable's file name cut at its first ".", with every
// letter A to Z after the first in lower case ("AmbrixPrj.exe" gives "Ambrixprj").
inline std::string applicationTitleFor(std::string_view moduleFileName)
{
    std::string title(moduleFileName.substr(0, moduleFileName.find('.')));
    for (std::size_t i = 1; i < title.size(); ++i) {
        const char c = title[i];
        if (c >= 'A' && c <= 'Z')
            title[i] = static_cast<char>(c - 'A' + 'a');
    }
    return title;
}

} // namespace platform
