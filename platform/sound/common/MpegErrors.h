#pragma once

#include "platform/MediaService.h"

#include <optional>
#include <string>

namespace platform::sound {

// The codes of the Linux media service. Native errors (errno, libmpg123, libpulse) are
// translated into these where they arise, and nowhere else.
enum MpegError : MediaError {
    kFileNotFound = 1,
    kAccessDenied,
    kNotRegularFile,
    kNotMpegAudio,
    kUnsupportedStream,
    kReadFailed,
    kUnsupportedExtension,
    kNoSoundServer,
    kServerNotResponding,
    kStreamRefused,
    kInvalidDevice,
    kOutOfResources,
    kFileNotResponding,
    kTooManyFiles, // the process (or the system) has no descriptor left for the open
    kServerRefusedAccess, // the server wants an authentication cookie that we lack
    kSoundLibrariesMissing, // the last: the module loader's own, kept last
};

// The text of one of the codes above; none for any other value (kMediaOk included, as it is
// no error).
std::optional<std::string> mpegErrorText(MediaError error);

} // namespace platform::sound
