#include "platform/win32/MciServiceWin32.h"

#include "platform/win32/MciElementCheckWin32.h"

namespace platform::win32 {

namespace {

MCIERROR WINAPI systemSend(MCIDEVICEID device, UINT command, DWORD_PTR flags, DWORD_PTR parameters)
{
    return mciSendCommandA(device, command, flags, parameters);
}

MediaNotice noticeFrom(WPARAM flags)
{
    switch (flags) {
    case MCI_NOTIFY_SUCCESSFUL:
        return MediaNotice::Successful;
    case MCI_NOTIFY_SUPERSEDED:
        return MediaNotice::Superseded;
    case MCI_NOTIFY_ABORTED:
        return MediaNotice::Aborted;
    default:
        return MediaNotice::Failure;
    }
}

void closeDevice(MciSend send, MCIDEVICEID device)
{
    MCI_GENERIC_PARMS parameters{};
    send(device, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parameters));
}

MediaMode modeFrom(std::uint32_t mode)
{
    switch (mode) {
    case MCI_MODE_STOP:
        return MediaMode::Stopped;
    case MCI_MODE_PLAY:
        return MediaMode::Playing;
    case MCI_MODE_PAUSE:
        return MediaMode::Paused;
    case MCI_MODE_SEEK:
        return MediaMode::Seeking;
    case MCI_MODE_OPEN:
        return MediaMode::Open;
    default: // MCI_MODE_NOT_READY, and recording, which this service never starts
        return MediaMode::NotReady;
    }
}

} // namespace

MciServiceWin32::MciServiceWin32(CallbackFailureSink& sink)
    : MciServiceWin32(sink, &systemSend, kCommandBound)
{
}

MciServiceWin32::MciServiceWin32(CallbackFailureSink& sink, MciSend sender,
                                 std::chrono::milliseconds openBound)
    : sink_(sink), mci_(sender, openBound)
{
}

template <class Parameters>
MediaError MciServiceWin32::send(unsigned device, UINT command, DWORD flags, Parameters& parameters)
{
    // The thread may still be at it after the wait has ended: it works on a copy of its own.
    auto copy = std::make_shared<Parameters>(parameters);
    const MediaError error =
        mci_.send([=](MciSend sender) {
                return MciThreadWin32::Result{
                    sender(device, command, flags, reinterpret_cast<DWORD_PTR>(copy.get())), 0};
            })
            .error;
    if (error != kMciNotResponding)
        parameters = *copy;
    return error;
}

void MciServiceWin32::closeUnclosed()
{
    std::vector<unsigned> left;
    for (const unsigned mciId : unclosed_) {
        const MciThreadWin32::Result closed = mci_.send(kCloseBound, [mciId](MciSend sender) {
            closeDevice(sender, mciId);
            return MciThreadWin32::Result{};
        });
        if (closed.unsent)
            left.push_back(mciId);
    }
    unclosed_ = std::move(left);
}

MciServiceWin32::~MciServiceWin32()
{
    for (auto& [id, device] : devices_)
        unclosed_.push_back(device.mciId);
    closeUnclosed();
}

MciServiceWin32::Device* MciServiceWin32::find(MediaDevice device)
{
    const auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : &it->second;
}

MediaResult<MediaDevice> MciServiceWin32::open(const std::string& element, bool shareable)
{
    MciElementIdentity identity;
    if (const MediaError refusal = mciElementRefusal(element, &identity); refusal != kMediaOk)
        return {refusal, 0};
    const DWORD now = GetTickCount();
    if (const auto it = refused_.find(element); it != refused_.end()) {
        if (it->second.identity == identity &&
            now - it->second.askedAt < static_cast<DWORD>(kRefusalStands.count()))
            return {it->second.error, 0};
        refused_.erase(it);
    }
    closeUnclosed();

    const MediaDevice id = nextId_;
    // The notice window first: once MCI has opened the device, nothing may fail without closing it.
    auto window =
        std::make_unique<MessageWindowWin32>(sink_, [this, id](UINT message, WPARAM w, LPARAM) {
            if (message != MM_MCINOTIFY)
                return std::optional<LRESULT>();
            onNotice(id, w);
            return std::optional<LRESULT>(0);
        });

    const DWORD flags = MCI_OPEN_ELEMENT | MCI_WAIT | (shareable ? MCI_OPEN_SHAREABLE : 0);
    const MciThreadWin32::Result opened = mci_.send(
        [element, flags](MciSend sender) {
            MCI_OPEN_PARMSA parameters{};
            parameters.lpstrElementName = element.c_str();
            if (const MCIERROR error =
                    sender(0, MCI_OPEN, flags, reinterpret_cast<DWORD_PTR>(&parameters));
                error != 0)
                return MciThreadWin32::Result{error, 0};
            MCI_SET_PARMS format{};
            format.dwTimeFormat = MCI_FORMAT_MILLISECONDS;
            if (const MCIERROR error =
                    sender(parameters.wDeviceID, MCI_SET, MCI_SET_TIME_FORMAT | MCI_WAIT,
                           reinterpret_cast<DWORD_PTR>(&format));
                error != 0) {
                closeDevice(sender, parameters.wDeviceID);
                return MciThreadWin32::Result{error, 0};
            }
            return MciThreadWin32::Result{kMediaOk, parameters.wDeviceID};
        },
        [](MciSend sender, const MciThreadWin32::Result& late) {
            if (late.error == kMediaOk)
                closeDevice(sender, late.device); // opened after its open gave up: nobody has it
        });
    if (opened.error != kMediaOk) {
        // Only an answer about the file stands; not one about MCI's state.
        if (opened.error != kMciNotResponding && opened.error != MCIERR_OUT_OF_MEMORY &&
            !element.empty()) {
            if (refused_.size() >= kRefusalsKept)
                refused_.clear(); // names that come and go: asked again, never piled up
            refused_[element] = {identity, opened.error, now};
        }
        return {opened.error, 0};
    }

    ++nextId_;
    Device& device = devices_[id];
    device.mciId = opened.device;
    device.window = std::move(window);
    return {kMediaOk, id};
}

MediaError MciServiceWin32::play(MediaDevice id, NoticeHandler notice)
{
    Device* device = find(id);
    if (device == nullptr)
        return MCIERR_INVALID_DEVICE_ID;
    MCI_PLAY_PARMS parameters{};
    parameters.dwCallback = reinterpret_cast<DWORD_PTR>(device->window->handle());
    if (const MediaError error = send(device->mciId, MCI_PLAY, MCI_NOTIFY, parameters);
        error != kMediaOk)
        return error; // MCI sends no notice for a play it refused
    for (Pending& earlier : device->pending)
        earlier.replaced = true;
    device->pending.push_back({std::move(notice)});
    device->playedToEnd = false;
    return kMediaOk;
}

MediaError MciServiceWin32::close(MediaDevice id)
{
    Device* device = find(id);
    if (device == nullptr)
        return MCIERR_INVALID_DEVICE_ID;
    const unsigned mciId = device->mciId;
    const MciThreadWin32::Result closed = mci_.send(kCloseBound, [mciId](MciSend sender) {
        MCI_GENERIC_PARMS parameters{};
        return MciThreadWin32::Result{
            sender(mciId, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&parameters)), 0};
    });
    if (closed.error != kMediaOk && closed.error != kMciNotResponding)
        return closed.error; // MCI refused it: the device stays open
    if (closed.unsent)
        unclosed_.push_back(mciId); // closed once MCI answers again
    devices_.erase(id); // its window with it: the notices of its plays are dropped
    return kMediaOk;
}

MediaResult<std::uint32_t> MciServiceWin32::status(const Device& device, std::uint32_t item)
{
    MCI_STATUS_PARMS parameters{};
    parameters.dwItem = item;
    const MediaError error = send(device.mciId, MCI_STATUS, MCI_STATUS_ITEM | MCI_WAIT, parameters);
    if (error != kMediaOk)
        return {error, 0};
    return {kMediaOk, static_cast<std::uint32_t>(parameters.dwReturn)};
}

MediaResult<std::uint32_t> MciServiceWin32::length(MediaDevice id)
{
    const Device* device = find(id);
    if (device == nullptr)
        return {MCIERR_INVALID_DEVICE_ID, 0};
    return status(*device, MCI_STATUS_LENGTH);
}

MediaResult<std::uint32_t> MciServiceWin32::position(MediaDevice id)
{
    const Device* device = find(id);
    if (device == nullptr)
        return {MCIERR_INVALID_DEVICE_ID, 0};
    // Windows reports the length once a play has reached the end; Wine's MPEG device reports 0
    // there, which would make a rewind-before-play miss that the medium has played out.
    if (device->playedToEnd)
        return status(*device, MCI_STATUS_LENGTH);
    return status(*device, MCI_STATUS_POSITION);
}

MediaResult<MediaMode> MciServiceWin32::mode(MediaDevice id)
{
    const Device* device = find(id);
    if (device == nullptr)
        return {MCIERR_INVALID_DEVICE_ID, MediaMode::NotReady};
    const MediaResult<std::uint32_t> result = status(*device, MCI_STATUS_MODE);
    if (!result.ok())
        return {result.error, MediaMode::NotReady};
    return {kMediaOk, modeFrom(LOWORD(result.value))};
}

MediaError MciServiceWin32::seekToStart(MediaDevice id)
{
    Device* device = find(id);
    if (device == nullptr)
        return MCIERR_INVALID_DEVICE_ID;
    MCI_SEEK_PARMS parameters{};
    if (const MediaError error =
            send(device->mciId, MCI_SEEK, MCI_SEEK_TO_START | MCI_WAIT, parameters);
        error != kMediaOk)
        return error;
    for (Pending& earlier : device->pending)
        earlier.replaced = true;
    device->playedToEnd = false;
    return kMediaOk;
}

std::optional<std::string> MciServiceWin32::errorText(MediaError error) const
{
    if (error == kMciNotResponding)
        return std::string("The sound system is not responding.");
    char text[MAXERRORLENGTH] = "";
    if (!mciGetErrorStringA(error, text, sizeof text) || text[0] == '\0')
        return std::nullopt;
    return std::string(text);
}

void MciServiceWin32::onNotice(MediaDevice id, WPARAM flags)
{
    Device* device = find(id);
    if (device == nullptr || device->pending.empty())
        return; // closed, or a notice of no play of ours
    Pending play = std::move(device->pending.front());
    device->pending.pop_front();
    const MediaNotice notice = play.replaced ? MediaNotice::Superseded : noticeFrom(flags);
    if (notice == MediaNotice::Successful && device->pending.empty())
        device->playedToEnd = true;
    if (play.handler)
        play.handler(notice); // may close the device: nothing of it is touched after this
}

} // namespace platform::win32
