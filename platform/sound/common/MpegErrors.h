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
    kSoundLibrariesMissing,
};

// The text of one of the codes above; none for any other value (kMediaOk included, as it is
// no error).
std::optional<std::string> mpegErrorText(MediaError error);

} // namespace platform::sound
