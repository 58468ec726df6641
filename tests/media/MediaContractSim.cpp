// The contract on the simulated service: virtual time, exact lengths, and what sounds read
// from the service's own record of it.
#include "tests/media/MediaContract.h"

#include "platform/sim/SimClock.h"
#include "platform/sim/SimMediaService.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ambrix::test {
namespace {

using platform::sim::SimMediaService;

// A code of the test's own for a file no device plays, as a real service has one.
constexpr platform::MediaError kNotAudio = 77;

// A simulated service that the fixture hears while it lives.
class HeardSim final : public platform::MediaService {
public:
    // Registers the address of sim_, so the list passed in must outlive this object and the object
    // must stay where it was built.
    HeardSim(platform::sim::SimClock& clock, std::vector<const SimMediaService*>& heard)
        : sim_(clock), heard_(heard)
    {
        heard_.push_back(&sim_);
    }
    // Takes the entry out while sim_ is still alive, since members are destroyed after this body;
    // the fixture's list therefore holds no pointer to a dead service.
    ~HeardSim() override { std::erase(heard_, &sim_); }
    // A copy would hold a second sim_ that was never entered in the list; deleting these also
    // rules out moves, which would change the registered address.
    HeardSim(const HeardSim&) = delete;
    HeardSim& operator=(const HeardSim&) = delete;

    // Gives makeSim() the setup calls, such as addFile() and failOpen(), that HeardSim itself does
    // not forward.
    SimMediaService& sim() { return sim_; }

    platform::MediaResult<platform::MediaDevice> open(const std::string& element,
                                                      bool shareable) override
    {
        return sim_.open(element, shareable);
    }
    platform::MediaError play(platform::MediaDevice device, NoticeHandler notice) override
    {
        return sim_.play(device, std::move(notice));
    }
    platform::MediaError close(platform::MediaDevice device) override { return sim_.close(device); }
    platform::MediaResult<std::uint32_t> length(platform::MediaDevice device) override
    {
        return sim_.length(device);
    }
    platform::MediaResult<std::uint32_t> position(platform::MediaDevice device) override
    {
        return sim_.position(device);
    }
    platform::MediaResult<platform::MediaMode> mode(platform::MediaDevice device) override
    {
        return sim_.mode(device);
    }
    platform::MediaError seekToStart(platform::MediaDevice device) override
    {
        return sim_.seekToStart(device);
    }
    std::optional<std::string> errorText(platform::MediaError error) const override
    {
        return sim_.errorText(error);
    }

private:
    SimMediaService sim_;
    std::vector<const SimMediaService*>& heard_;
};

// Is its own Hearing: hearing() returns this object, and what is heard is worked out from the
// services listed in heard_, with no recording involved.
class SimMediaFixture final : public MediaFixture, private Hearing {
public:
    // makeSim() uses clock_ and heard_ here, which works because both are declared before service_
    // and so are already built.
    SimMediaFixture() : service_(makeSim()) {}

    platform::MediaService& service() override { return *service_; }
    std::unique_ptr<platform::MediaService> makeService() override { return makeSim(); }

    Medium shortMedium() const override { return {"blip1s.mp3", 1000, 880}; }
    Medium longMedium() const override { return {"tone3s.mp3", 3000, 440}; }
    std::string notAudio() const override { return "garbage.mp3"; }

    double now() override { return static_cast<double>(clock_.now()); }
    std::uint32_t lengthSlack() const override { return 0; }
    double noticeSlack() const override { return 0; }

    // Moves the shared clock on in one step, without waiting in real time.
    void runFor(std::chrono::milliseconds span) override { clock_.advanceBy(span.count()); }

    // Looked at after every virtual millisecond: a notice is seen at the moment it came.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override
    {
        // With the clock at 100 and a limit of 5, the deadline is 105 and done is looked at for
        // each of 100 to 105. A limit of 0 still gets one look, and the clock does not move.
        const platform::sim::Millis deadline = clock_.now() + limit.count();
        while (!done()) {
            if (clock_.now() >= deadline)
                return false;
            clock_.advanceBy(1);
        }
        return true;
    }

    Hearing* hearing() override { return this; }

private:
    // Sets up the same files and the same failure on each service, and all of them run on the one
    // clock_.
    std::unique_ptr<HeardSim> makeSim()
    {
        auto made = std::make_unique<HeardSim>(clock_, heard_);
        SimMediaService& sim = made->sim();
        for (const Medium& m : {shortMedium(), longMedium()})
            sim.addFile(m.name, m.length);
        sim.addFile(notAudio(), 1000);
        sim.failOpen(notAudio(), kNotAudio);
        sim.setErrorText(kNotAudio, "The file is not a sound file");
        return made;
    }

    // Heard: a service of this fixture that still lives sounds the medium.
    bool sounding(const Medium& medium) const
    {
        // Matches by file name over all listed services, so it does not tell which one sounds the
        // medium; with none alive the answer is false.
        return std::any_of(heard_.begin(), heard_.end(), [&](const SimMediaService* sim) {
            const auto now = sim->sounding();
            return std::find(now.begin(), now.end(), medium.name) != now.end();
        });
    }

    // Answers at once from the present state and does not advance the clock.
    bool heard(const Medium& medium) override { return sounding(medium); }

    void expectSilencedBy(const Medium& medium, const std::function<void()>& action) override
    {
        EXPECT_TRUE(sounding(medium)) << "not sounding before";
        action();
        EXPECT_FALSE(sounding(medium)) << "still sounding when the call returned";
        // Lets the medium's whole length pass, 3000 ms for the long one, so that a sound coming
        // back later can show up.
        clock_.advanceBy(medium.length);
        EXPECT_FALSE(sounding(medium)) << "sounding again afterwards";
    }

    // The order matters: members are destroyed in reverse, so service_ goes first, while the list
    // its destructor edits and the clock it was given still exist. Services handed out by
    // makeService() must likewise be gone before the fixture.
    platform::sim::SimClock clock_;
    std::vector<const SimMediaService*> heard_;
    std::unique_ptr<HeardSim> service_;
};

INSTANTIATE_TEST_SUITE_P(Sim, MediaContract,
                         ::testing::Values(MediaBackend{
                             "Sim", [] { return std::make_unique<SimMediaFixture>(); }}),
                         mediaBackendName);
// The cases about sound can run here because hearing() does not return null.
INSTANTIATE_TEST_SUITE_P(Sim, MediaSoundContract,
                         ::testing::Values(MediaBackend{
                             "Sim", [] { return std::make_unique<SimMediaFixture>(); }}),
                         mediaBackendName);

} // namespace
} // namespace ambrix::test
