/*
 * Keeps a table of open devices and works out their positions from the virtual clock, so nothing
 * ticks while a sound plays. play() queues one event at the computed end, and that event and a
 * superseding play() or seekToStart() go through stop(), which freezes the position and posts the
 * notice. Queued events carry a device id and a play number and look the device up again when they
 * run, so an event left over from an earlier play does nothing.
 */
#include "platform/sim/SimMediaService.h"

#include <algorithm>
#include <cctype>

namespace platform::sim {

SimMediaService::SimMediaService(SimClock& clock) : clock_(clock)
{
    texts_[kFileNotFound] = "The file was not found";
    texts_[kInvalidDevice] = "The device is not open";
}

SimMediaService::~SimMediaService() = default;

void SimMediaService::addFile(const std::string& name, Millis length)
{
    // Open devices hold their own copy of the length, so a change here or a removal reaches later
    // opens only.
    files_[name] = length;
}

void SimMediaService::removeFile(const std::string& name)
{
    files_.erase(name);
}

void SimMediaService::record(Op op, const std::string& element, MediaDevice device,
                             MediaError result, bool shareable)
{
    calls_.push_back({clock_.now(), op, element, device, result, shareable});
}

MediaError SimMediaService::failure(const std::map<std::string, MediaError>& table,
                                    const std::string& name)
{
    auto it = table.find(name);
    // A name with no entry counts as one scripted with kMediaOk.
    return it == table.end() ? kMediaOk : it->second;
}

SimMediaService::Device* SimMediaService::find(MediaDevice device)
{
    auto it = devices_.find(device);
    return it == devices_.end() ? nullptr : &it->second;
}

// The file an element names: the first, in byte order, whose name matches it ignoring ASCII
// letter case.
const std::string* SimMediaService::lookUp(const std::string& element) const
{
    // The unsigned char parameter matters: tolower is undefined for negative char values.
    const auto lower = [](unsigned char c) { return std::tolower(c); };
    for (const auto& [name, length] : files_) {
        if (std::ranges::equal(name, element, {}, lower, lower))
            return &name;
    }
    return nullptr;
}

// Capped at the length because a busy handler can move the clock past the end before the end event
// runs. With length 3000, position 1000, started at 500 and now 4000, the sum is 4500 and the
// result 3000.
Millis SimMediaService::positionOf(const Device& d) const
{
    if (!d.playing)
        return d.position;
    return std::min(d.length, d.position + (clock_.now() - d.startedAt));
}

void SimMediaService::stop(Device& d, MediaDevice id, MediaNotice why)
{
    // Must come before playing is cleared, since positionOf() would otherwise return the old
    // starting position.
    d.position = positionOf(d);
    d.playing = false;
    if (d.notice) {
        // Delivered through the loop, and only while the device is still open on that play.
        const std::uint64_t play = d.play;
        clock_.post(
            [this, alive = std::weak_ptr(alive_), id, play, why, handler = std::move(d.notice)] {
                if (alive.expired())
                    return;
                const Device* now = find(id);
                // Superseded skips the play check because play() assigns a new number right after
                // calling stop(). A Successful notice still queued when a new play begins is
                // dropped.
                if (now != nullptr && (why == MediaNotice::Superseded || now->play == play))
                    handler(why);
            });
        d.notice = nullptr;
    }
}

MediaResult<MediaDevice> SimMediaService::open(const std::string& element, bool shareable)
{
    const std::string* file = lookUp(element);
    // Failures are looked up by the name the file was added with, not by the spelling passed in.
    const MediaError error = file == nullptr ? kFileNotFound : failure(openFailures_, *file);
    if (error != kMediaOk) {
        record(Op::Open, element, 0, error, shareable);
        return {error, 0};
    }
    // Ids are not reused, so an event queued for a closed device cannot reach a later one.
    const MediaDevice id = nextDevice_++;
    devices_[id] = Device{*file, files_.at(*file), 0, 0, false, 0, nullptr};
    record(Op::Open, element, id, kMediaOk, shareable);
    return {kMediaOk, id};
}

MediaError SimMediaService::play(MediaDevice device, NoticeHandler notice)
{
    Device* d = find(device);
    if (d == nullptr) {
        record(Op::Play, "", device, kInvalidDevice);
        return kInvalidDevice;
    }
    const MediaError error = failure(playFailures_, d->element);
    record(Op::Play, d->element, device, error);
    // A scripted failure returns before anything changes, so a play already under way goes on.
    if (error != kMediaOk)
        return error;
    if (d->notice)
        stop(*d, device, MediaNotice::Superseded);
    // Read before startedAt is overwritten, so a device playing without a notice carries on from
    // where it is.
    d->position = positionOf(*d);
    d->playing = true;
    d->startedAt = clock_.now();
    d->play = nextPlay_++;
    d->notice = std::move(notice);
    const std::uint64_t play = d->play;
    // From position 2000 of 5000 at time 10000, the end falls at 13000. A device already at its
    // end gets an event due now, which still goes through the queue.
    clock_.at(clock_.now() + (d->length - d->position),
              [this, alive = std::weak_ptr(alive_), device, play] {
                  if (alive.expired())
                      return;
                  Device* now = find(device);
                  if (now != nullptr && now->playing && now->play == play)
                      stop(*now, device, MediaNotice::Successful);
              });
    return kMediaOk;
}

MediaError SimMediaService::close(MediaDevice device)
{
    Device* d = find(device);
    if (d == nullptr) {
        record(Op::Close, "", device, kInvalidDevice);
        return kInvalidDevice;
    }
    const MediaError error = failure(closeFailures_, d->element);
    record(Op::Close, d->element, device, error);
    // Erasing drops the notice undelivered; events still queued for this id find no device.
    if (error == kMediaOk)
        devices_.erase(device);
    return error;
}

MediaResult<std::uint32_t> SimMediaService::length(MediaDevice device)
{
    Device* d = find(device);
    record(Op::Length, d ? d->element : "", device, d ? kMediaOk : kInvalidDevice);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    return {kMediaOk, static_cast<std::uint32_t>(d->length)};
}

MediaResult<std::uint32_t> SimMediaService::position(MediaDevice device)
{
    Device* d = find(device);
    record(Op::Position, d ? d->element : "", device, d ? kMediaOk : kInvalidDevice);
    if (d == nullptr)
        return {kInvalidDevice, 0};
    return {kMediaOk, static_cast<std::uint32_t>(positionOf(*d))};
}

MediaResult<MediaMode> SimMediaService::mode(MediaDevice device)
{
    Device* d = find(device);
    record(Op::Mode, d ? d->element : "", device, d ? kMediaOk : kInvalidDevice);
    if (d == nullptr)
        return {kInvalidDevice, MediaMode::NotReady};
    // The flag stays set until the end event runs, so the position is compared as well.
    const bool playing = d->playing && positionOf(*d) < d->length;
    return {kMediaOk, playing ? MediaMode::Playing : MediaMode::Stopped};
}

MediaError SimMediaService::seekToStart(MediaDevice device)
{
    Device* d = find(device);
    record(Op::SeekToStart, d ? d->element : "", device, d ? kMediaOk : kInvalidDevice);
    if (d == nullptr)
        return kInvalidDevice;
    if (d->playing || d->notice)
        stop(*d, device, MediaNotice::Superseded);
    // Set after stop(), which stores the position reached.
    d->position = 0;
    return kMediaOk;
}

std::optional<std::string> SimMediaService::errorText(MediaError error) const
{
    auto it = texts_.find(error);
    if (it == texts_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> SimMediaService::sounding() const
{
    std::vector<std::string> heard;
    for (const auto& [id, d] : devices_) {
        if (d.playing && positionOf(d) < d.length)
            heard.push_back(d.element);
    }
    return heard;
}

} // namespace platform::sim
