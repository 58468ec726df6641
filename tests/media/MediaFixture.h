#pragma once

#include "platform/MediaService.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace ambrix::test {

// A sound file the fixture has put in the current directory: its bare name, its length and
// the pitch of the tone it holds.
struct Medium {
    std::string name;
    std::uint32_t length = 0; // ms
    double frequency = 0; // Hz
};

// What a fixture can hear of its service's output, for the cases about sound.
class Hearing {
public:
    virtual ~Hearing() = default;

    // Waits until the medium is heard, steadily; false if it is not within a few seconds.
    virtual bool heard(const Medium& medium) = 0;
    // Expects the medium, heard now, to fall silent by the time `action` has returned, and to
    // stay silent: nothing of what was queued for it may follow.
    virtual void expectSilencedBy(const Medium& medium, const std::function<void()>& action) = 0;
};

// One media service, as the contract suite (MediaContract.h) drives it, on its own loop, in a
// directory that holds the fixture's media.
class MediaFixture {
public:
    virtual ~MediaFixture() = default;

    virtual platform::MediaService& service() = 0;
    // Another service of the same kind, on the same loop and over the same files.
    virtual std::unique_ptr<platform::MediaService> makeService() = 0;

    // Media of about a second and of a few seconds, each a tone of its own pitch.
    virtual Medium shortMedium() const = 0;
    virtual Medium longMedium() const = 0;
    // A file with an extension that picks a device, whose content no device plays.
    virtual std::string notAudio() const = 0;

    // Milliseconds on the service's clock: virtual on the simulation, real elsewhere.
    virtual double now() = 0;
    // How far a length may lie from the medium's (one MPEG frame on real decoders, where the
    // encoder rounds), and how much earlier than the medium's length after the play() a
    // notice may come (a real output's clock and latency).
    virtual std::uint32_t lengthSlack() const = 0;
    virtual double noticeSlack() const = 0;

    // Runs the loop for `span`, letting whatever is due arrive.
    virtual void runFor(std::chrono::milliseconds span) = 0;
    // Runs the loop until `done` holds, looked at every few milliseconds; false if `limit`
    // passes first.
    virtual bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) = 0;

    // What the fixture hears; none where the test cannot listen to the output.
    virtual Hearing* hearing() { return nullptr; }
};

// A service, as the suite is instantiated with it.
struct MediaBackend {
    std::string name;
    std::function<std::unique_ptr<MediaFixture>()> make;
};

inline void PrintTo(const MediaBackend& backend, std::ostream* out)
{
    *out << backend.name;
}

} // namespace ambrix::test
