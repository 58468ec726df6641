/*
 * Maps each code of the enum to a fixed English sentence through a single switch, without any
 * state, so calls need neither an order nor a lock.
 */
#include "platform/sound/common/MpegErrors.h"

namespace platform::sound {

std::optional<std::string> mpegErrorText(MediaError error)
{
    switch (error) {
    case kFileNotFound:
        return "The specified file was not found.";
    case kAccessDenied:
        return "The specified file cannot be read: access is denied.";
    case kNotRegularFile:
        return "The specified name is not a regular file.";
    case kNotMpegAudio:
        return "The file is not MPEG audio: no audio frame was found in it.";
    case kUnsupportedStream:
        // Also covers frames that parse but give no sound: MpegDecoder::open returns this code
        // when the length is not positive or the first decode yields nothing.
        return "The MPEG audio stream is in a format that cannot be played.";
    case kReadFailed:
        return "The file could not be read.";
    case kUnsupportedExtension:
        return "No device plays files with this extension.";
    case kNoSoundServer:
        return "No sound server is available.";
    case kServerNotResponding:
        return "The sound server is not responding.";
    case kStreamRefused:
        return "The sound server refused to play the stream.";
    case kInvalidDevice:
        return "The device is not open.";
    case kOutOfResources:
        return "There are not enough resources to open the device.";
    case kFileNotResponding:
        return "The file cannot be opened: the file system holding it is not responding.";
    case kTooManyFiles:
        return "Too many files are open: the program cannot open another one to play the track.";
    case kServerRefusedAccess:
        return "The sound server refused access: the authentication cookie is missing or not the "
               "server's.";
    case kSoundLibrariesMissing:
        return "The program's sound libraries cannot be loaded.";
    // The parameter is a plain integer type, so compilers do not warn of an enumerator that has no
    // case: a new code ends up here until its text is added above.
    default:
        return std::nullopt;
    }
}

} // namespace platform::sound
