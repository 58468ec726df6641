#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The media service: opens sound files on devices and plays them, in the manner of the Windows
// multimedia control interface. Every call is made on the loop's thread.
//
// Vocabulary: close == drop != drain. Closing a device discards whatever audio is queued for it;
// nothing of that device is heard once close() has returned.
//
// Results: every call gives a MediaError, 0 for success. The codes are the service's own (on
// Windows, MCI's); errorText() turns one into a message. A device id is never 0 and is not
// reused while the service lives.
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
    // waits until that is done. A bare name is resolved the platform's way (on Linux and in the
    // simulation: the current directory, letter case as given). A device that is not shareable
    // is the caller's alone. The wait is bounded: a service that cannot finish in a few seconds
    // fails the open. On failure no device is open and the value is 0.
    //
    // On Linux the bound is two seconds for the file work and the sound server together, and
    // it holds for a file system that stops answering. An open that runs out of it fails with
    // an error of its own (the file system, or the sound server, "is not responding"); what it
    // left under way is cleaned up when it returns. While that file work is still stuck, or
    // after the server failed to answer and until it is heard from again, later opens fail at
    // once with the same error instead of waiting again; once it answers they work again.
    virtual MediaResult<MediaDevice> open(const std::string& element, bool shareable) = 0;

    // play: starts playing from the current position to the end and returns at once; the sound
    // goes on meanwhile. When the play ends, `notice` is called once on the loop's thread:
    // Successful at the end of the medium, Superseded when a later play() or seekToStart()
    // replaced it, Failure when the sound output refused the play for good (the device then
    // stays open and silent). A close() or the service's destruction cancels a notice not yet
    // delivered: none arrives for a device once it is closed.
    //
    // A sound server that goes away is no failure and sends no notice. While it is gone every
    // device keeps its state: one that was playing stays Playing, silent, its position held
    // where the sound stopped; play() and seekToStart() are taken and act once there is sound
    // again. The service watches for a server on the same address by itself, and once one
    // answers every device that was playing carries on from about where it fell silent (on
    // Linux within about two seconds of the server's return). A device closed meanwhile stays
    // closed.
    virtual MediaError play(MediaDevice device, NoticeHandler notice) = 0;

    // close: stops the device at once (queued audio is dropped, not drained), releases it and
    // waits until that is done. On success the id is no longer valid; on failure the device
    // stays open. The wait is short: a sound server that does not confirm within a few hundred
    // milliseconds is not waited for (the device is gone all the same, and the server drops
    // its stream when it wakes or when the process ends), nor is a read of the file that is
    // stuck in its file system.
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
