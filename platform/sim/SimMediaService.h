#pragma once

#include "platform/MediaService.h"
#include "platform/sim/SimClock.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::sim {

// A scripted media service on the virtual clock. Files are names with a length; a test adds,
// removes and breaks them, and open() finds them by name in any letter case, as the real
// services find files. A playing device sounds from its position until its end, when its
// notice comes through the clock; close silences it at once. Every call is recorded with the
// virtual time it came at.
class SimMediaService final : public MediaService {
public:
    // The service's own codes; a test may script others, with or without a text.
    static constexpr MediaError kFileNotFound = 1;
    static constexpr MediaError kInvalidDevice = 2;

    enum class Op { Open, Play, Close, Length, Position, Mode, SeekToStart };
    struct Call {
        Millis time = 0;
        Op op = Op::Open;
        std::string element; // the file of the device (or the name given to open)
        MediaDevice device = 0;
        MediaError result = kMediaOk;
        bool shareable = false;
    };

    explicit SimMediaService(SimClock& clock);
    ~SimMediaService() override;

    // Files: present with a length, or absent. The failures below are scripted by the name a
    // file was added with.
    void addFile(const std::string& name, Millis length);
    void removeFile(const std::string& name);
    // Makes every open, play or close of the named file fail with `error` until called again
    // with kMediaOk. A failed close leaves the device open (and sounding).
    void failOpen(const std::string& name, MediaError error) { openFailures_[name] = error; }
    void failPlay(const std::string& name, MediaError error) { playFailures_[name] = error; }
    void failClose(const std::string& name, MediaError error) { closeFailures_[name] = error; }
    void setErrorText(MediaError error, std::string text) { texts_[error] = std::move(text); }

    const std::vector<Call>& calls() const { return calls_; }
    // The files whose sound is heard now, one entry per sounding device.
    std::vector<std::string> sounding() const;
    int openDevices() const { return static_cast<int>(devices_.size()); }

    MediaResult<MediaDevice> open(const std::string& element, bool shareable) override;
    MediaError play(MediaDevice device, NoticeHandler notice) override;
    MediaError close(MediaDevice device) override;
    MediaResult<std::uint32_t> length(MediaDevice device) override;
    MediaResult<std::uint32_t> position(MediaDevice device) override;
    MediaResult<MediaMode> mode(MediaDevice device) override;
    MediaError seekToStart(MediaDevice device) override;
    std::optional<std::string> errorText(MediaError error) const override;

private:
    struct Device {
        std::string element;
        Millis length = 0;
        Millis position = 0; // where playing started, or where it stopped
        Millis startedAt = 0; // while playing
        bool playing = false;
        std::uint64_t play = 0; // which play() the pending notice belongs to
        NoticeHandler notice;
    };

    Device* find(MediaDevice device);
    const std::string* lookUp(const std::string& element) const;
    Millis positionOf(const Device& d) const;
    void stop(Device& d, MediaDevice id, MediaNotice why);
    void record(Op op, const std::string& element, MediaDevice device, MediaError result,
                bool shareable = false);
    static MediaError failure(const std::map<std::string, MediaError>& table,
                              const std::string& name);

    SimClock& clock_;
    std::map<std::string, Millis> files_;
    std::map<std::string, MediaError> openFailures_, playFailures_, closeFailures_;
    std::map<MediaError, std::string> texts_;
    std::map<MediaDevice, Device> devices_;
    MediaDevice nextDevice_ = 1;
    std::uint64_t nextPlay_ = 1;
    std::vector<Call> calls_;
    // What the notices and ends of plays on their way through the clock hold: once it has
    // gone with the service, they find nothing.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace platform::sim
