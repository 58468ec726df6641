// The executable's load configuration, linked into AmbrixPrj.exe alone. Its one setting that
// matters: the DLLs the executable imports are resolved from the system folder only
// (DependentLoadFlags, honoured by Windows 10 1607 and later), so that a DLL of the same name
// beside the program is never loaded in Windows' place. The linker of Debian 12's mingw-w64
// (binutils 2.40) does not point the PE header at this structure: SetLoadConfigDirectory.py
// does that after the link.
#include "platform/win32/WindowsApi.h"

#include <cstddef>

extern "C" {
// The name the loader's directory entry is set from; with the i386 leading underscore it is
// __load_config_used in the object file. Constant, in the image as it is on disk: the loader
// reads it before any of the program's code runs.
extern const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used;
constinit const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = [] {
    IMAGE_LOAD_CONFIG_DIRECTORY32 config{};
    config.Size = sizeof config;
    // The header calls DependentLoadFlags Reserved1.
    config.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
    return config;
}();
}

static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32, Reserved1) == 54,
              "DependentLoadFlags sits at offset 54 of the 32-bit load configuration");
