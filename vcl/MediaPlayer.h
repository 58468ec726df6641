#pragma once

#include "platform/MediaService.h"
#include "platform/WeaklyShared.h"
#include "vcl/Control.h"

#include <cstdint>
#include <string>

namespace vcl {

enum class TMPDeviceTypes { dtAutoSelect };
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

// A player of one media file on a device of the media service.
//
// Open, Play and Close do what their names say and nothing more: the player never waits or
// asks for a notice unless its operation does so by nature (open and close wait, play asks for
// a completion notice and returns at once). Play and Close keep a failure in Error() instead
// of raising it; Open raises EMCIDeviceError with the service's text for the failure.
class TMediaPlayer : public TControl {
public:
    explicit TMediaPlayer(TComponent* AOwner);
    ~TMediaPlayer() override;

    std::string FileName;
    bool AutoOpen = false;
    TMPDeviceTypes DeviceType = TMPDeviceTypes::dtAutoSelect;
    bool Shareable = false;
    bool AutoRewind = true;
    TNotifyEvent OnNotify;

    // Closes a device that is open, then opens FileName on a device the service picks by its
    // extension, and waits for that. If the device that is open cannot be closed, no second
    // one is opened over it: the open fails with the close's error.
    void Open();
    // Plays from the current position to the end, from the start if the medium has played to
    // its end (AutoRewind); returns at once. Raises EMCIDeviceError when no device is open.
    void Play();
    // Closes the device, if one is open, and waits until its sound has stopped.
    void Close();

    platform::MediaDevice DeviceID() const { return device_; }
    // The result of the last operation, 0 for success.
    platform::MediaError Error() const { return error_; }
    // The length of the medium that is open, in milliseconds, as read when it was opened.
    std::uint32_t Length() const { return length_; }
    TMPNotifyValues NotifyValue() const { return notifyValue_; }

    void Loaded() override;
    const PropertyTable& Properties() const override;
    static const PropertyTable& ClassProperties();

private:
    platform::MediaService& Media() const;
    void Notified(platform::MediaNotice notice);
    [[noreturn]] void RaiseError(platform::MediaError error) const;

    platform::MediaDevice device_ = 0;
    platform::MediaError error_ = platform::kMediaOk;
    std::uint32_t length_ = 0;
    TMPNotifyValues notifyValue_ = TMPNotifyValues::nvSuccessful;
    // Notices carry a weak reference, so that one arriving after the player is gone is dropped.
    platform::WeaklyShared<TMediaPlayer*> self_;
};

} // namespace vcl
