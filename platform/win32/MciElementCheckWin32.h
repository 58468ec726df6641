#pragma once

#include "platform/MediaService.h"

#include <cstdint>
#include <string>

namespace platform::win32 {

// What the program can tell of an element before MCI's open is asked for it: whether it names a
// regular file that is there, that is not empty and that opens for reading with the sharing
// MCI's devices open it with (read, others may read too). Resolved as the device resolves it:
// from the current directory, by the file system's rules (case-insensitive).
//
// Gives the MCI error that the case stands for, or kMediaOk when MCI is to be asked:
//   no such file or folder on the path, or a folder (no file by that name)  MCIERR_FILE_NOT_FOUND
//   held open by another process without sharing it, or no right to read it  MCIERR_FILE_READ
//   a file of zero bytes, or something else than a disk file (a device)       MCIERR_INVALID_FILE
// A failure the check cannot place (a share that does not answer, an empty name) is left for
// MCI to report, so that a file MCI could open is never refused here.
//
// Why: Wine's MCI keeps a thread, a megabyte and a few handles for each open it fails on a file
// that cannot be read (missing, locked, a folder), and the program asks again every tick while
// the file stays so. Nothing stays open after the check.
//
// When it lets the element through, `identity` (if given) is set to what tells this file, as it
// is now, from any other: its volume, its index there, its size and when it was last written.
struct MciElementIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    bool operator==(const MciElementIdentity&) const = default;
};
MediaError mciElementRefusal(const std::string& element, MciElementIdentity* identity = nullptr);

} // namespace platform::win32
