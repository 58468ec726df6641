#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The media service: opens sound files on devices and plays them, in the manner of the Windows
// multimedia control interface. Every call is made on the loop's thread, a notice's handler
// included. The rules every service keeps are a suite run against each of them
// (tests/media/MediaContract.cpp); what follows is the summary.
//
// Vocabulary: close == drop != drain. Closing a device discards whatever audio is queued for it;
// nothing of that device is heard once close() has returned.
//
// Results: every call gives a MediaError, 0 for success. The codes are the service's own (on
// Windows, MCI's); errorText() turns one into a message. A device id is never 0 and is not
// reused while the service lives; a call on an id that is not open fails.
using MediaDevice = std::uint32_t;
using MediaError = std::uint32_t;

inline constexpr MediaError kMediaOk = 0;

enum class MediaMode { NotReady, Stopped, Playing, Paused, Seeking, Open };

// How a play() ended, as its completion notice reports it.
enum class MediaNotice { Successful, Superseded, Aborted, Failure };

template <class T>
struct MediaResult {
    MediaError error = kMediaOk;
    T value{};
    bool ok() const { return error == kMediaOk; }
};

class MediaService {
public:
    using NoticeHandler = std::function<void(MediaNotice)>;

    virtual ~MediaService() = default;

    // open: picks a device by the element's extension, opens the file on it at its start and
    // waits until that is done, within a bound of a few seconds. A bare name is looked up in the
    // current directory, in any letter case. A device that is not shareable is the caller's
    // alone. On failure no device is open and the value is 0.
    //
    // On Linux the bound is two seconds for the file work and the sound server together, also
    // for a file system that stops answering; an open that runs out of it fails with an error
    // of its own ("is not responding"), and later opens fail at once with it until the file
    // work or the server answers again.
    virtual MediaResult<MediaDevice> open(const std::string& element, bool shareable) = 0;

    // play: starts playing from the current position to the end and returns at once. When the
    // play ends, `notice` is called once on the loop's thread: Successful at the end of the
    // medium, Superseded when a later play() or seekToStart() replaced it, Failure when the
    // sound output refused the play for good (the device stays open and silent). A close() or
    // the service's destruction cancels a notice not yet delivered.
    //
    // A sound server that goes away is no failure and sends no notice: devices keep their
    // state, silent, and calls are taken; once a server answers on the same address again,
    // every device that was playing carries on from about where it fell silent (on Linux
    // within about two seconds). A device closed meanwhile stays closed.
    virtual MediaError play(MediaDevice device, NoticeHandler notice) = 0;

    // close: stops the device at once (queued audio is dropped), releases it and waits until
    // that is done; on failure the device stays open. The wait is short: neither a sound server
    // that does not confirm within a few hundred milliseconds nor a file read stuck in its file
    // system is waited for.
    virtual MediaError close(MediaDevice device) = 0;

    // Status, in milliseconds of the medium: its exact length, and the position that playing
    // has reached (equal to the length once the medium has played to its end).
    virtual MediaResult<std::uint32_t> length(MediaDevice device) = 0;
    virtual MediaResult<std::uint32_t> position(MediaDevice device) = 0;
    virtual MediaResult<MediaMode> mode(MediaDevice device) = 0;

    // seekToStart: stops a device that is playing and sets its position to 0.
    virtual MediaError seekToStart(MediaDevice device) = 0;

    // The text for an error code; none for a code the service does not know.
    virtual std::optional<std::string> errorText(MediaError error) const = 0;
};

} // namespace platform
