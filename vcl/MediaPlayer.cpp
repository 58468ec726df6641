#include "vcl/MediaPlayer.h"

#include "vcl/Application.h"
#include "vcl/PropertyTable.h"

namespace vcl {

TMediaPlayer::TMediaPlayer(TComponent* AOwner) : TControl(AOwner), self_(this)
{
    Width = 253;
    Height = 30;
}

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

platform::MediaService& TMediaPlayer::Media() const
{
    return App().Platform().media();
}

void TMediaPlayer::RaiseError(platform::MediaError error) const
{
    throw EMCIDeviceError(Media().errorText(error).value_or("Unknown error code"));
}

void TMediaPlayer::Open()
{
    // Close doesn't raise its failure, so a handle that is still set afterwards is the sign that
    // it failed.
    if (device_ != 0) {
        Close();
        if (device_ != 0)
            RaiseError(error_);
    }
    platform::MediaResult<platform::MediaDevice> opened = Media().open(FileName, Shareable);
    // Stored before raising, so Error() still tells the cause after the exception.
    error_ = opened.error;
    if (!opened.ok())
        RaiseError(opened.error);
    device_ = opened.value;
    platform::MediaResult<std::uint32_t> length = Media().length(device_);
    // A length that can't be read doesn't fail the open; it counts as 0.
    length_ = length.ok() ? length.value : 0;
}

void TMediaPlayer::Play()
{
    if (device_ == 0)
        throw EMCIDeviceError("No MCI device open");
    platform::MediaService& media = Media();
    // Rewinds only at the very end: position 5000 of 5000 starts over, 3000 of 5000 plays on. If
    // either query fails, playback starts from where it is.
    if (AutoRewind) {
        platform::MediaResult<std::uint32_t> position = media.position(device_);
        platform::MediaResult<std::uint32_t> length = media.length(device_);
        if (position.ok() && length.ok() && position.value == length.value)
            media.seekToStart(device_);
    }
    // The handle is captured by value, so a notice for a device since closed, or replaced under
    // another handle, no longer matches device_ and is dropped.
    const platform::MediaDevice device = device_;
    error_ = media.play(device_, [self = self_.watch(), device](platform::MediaNotice notice) {
        if (auto player = self.lock(); player && (*player)->device_ == device)
            (*player)->Notified(notice);
    });
}

void TMediaPlayer::Close()
{
    if (device_ == 0)
        return;
    error_ = Media().close(device_);
    // On failure the handle is kept, so a later Close can try again.
    if (error_ == platform::kMediaOk) {
        device_ = 0;
        length_ = 0;
    }
}

void TMediaPlayer::Notified(platform::MediaNotice notice)
{
    switch (notice) {
    case platform::MediaNotice::Successful:
        notifyValue_ = TMPNotifyValues::nvSuccessful;
        break;
    case platform::MediaNotice::Superseded:
        notifyValue_ = TMPNotifyValues::nvSuperseded;
        break;
    case platform::MediaNotice::Aborted:
        notifyValue_ = TMPNotifyValues::nvAborted;
        break;
    case platform::MediaNotice::Failure:
        notifyValue_ = TMPNotifyValues::nvFailure;
        break;
    }
    if (OnNotify) {
        try {
            OnNotify(this);
        } catch (...) {
            App().HandleException(this);
        }
    }
}

void TMediaPlayer::Loaded()
{
    if (AutoOpen)
        Open();
}

const PropertyTable& TMediaPlayer::Properties() const
{
    return ClassProperties();
}

const PropertyTable& TMediaPlayer::ClassProperties()
{
    static const PropertyTable table =
        PropertyTable::DerivedFrom(TControl::ClassProperties())
            .String<TMediaPlayer>("FileName",
                                  [](TMediaPlayer& p, std::string v) { p.FileName = std::move(v); })
            .Boolean<TMediaPlayer>("AutoOpen", [](TMediaPlayer& p, bool v) { p.AutoOpen = v; })
            .Enumeration<TMediaPlayer, TMPDeviceTypes>(
                "DeviceType", {{"dtAutoSelect", TMPDeviceTypes::dtAutoSelect}},
                [](TMediaPlayer& p, TMPDeviceTypes v) { p.DeviceType = v; })
            .Boolean<TMediaPlayer>("Shareable", [](TMediaPlayer& p, bool v) { p.Shareable = v; })
            .Boolean<TMediaPlayer>("AutoRewind", [](TMediaPlayer& p, bool v) { p.AutoRewind = v; })
            .Event<TMediaPlayer>(
                "OnNotify", [](TMediaPlayer& p, TNotifyEvent v) { p.OnNotify = std::move(v); });
    return table;
}

} // namespace vcl
