#pragma once

namespace platform::win32 {

// From here on, every DLL that the process loads by name (MCI's drivers and codecs, whatever
// the system DLLs load) is looked for in the system folder only, never in the program's folder,
// where users keep their music and whatever came with it.
// Call it before anything loads a DLL by name. A Windows that lacks the call (Vista, 7 without
// KB2533623) keeps its usual search order.
void restrictDllSearchToSystem();

} // namespace platform::win32
