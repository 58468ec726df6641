// The contract on the MPEG service, against a private PulseAudio server with a null sink whose
// monitor the fixture records: what is heard is checked on that recording.
#include "tests/media/MediaContract.h"

#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/Mp3Fixtures.h"
#include "tests/support/PulseCapture.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ThreadLoop.h"
#include "tests/support/ToneDetector.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ambrix::test {
namespace {

using Clock = std::chrono::steady_clock;
using platform::kMediaOk;

const std::vector<std::string> kCbr{"--cbr", "-b", "128"};

class MpegMediaFixture final : public MediaFixture, private Hearing {
public:
    MpegMediaFixture()
    {
        server_.useInThisProcess();
        for (const Medium& m : {shortMedium(), longMedium()})
            files_.mp3(m.name, {m.frequency, m.length / 1000.0, 0.5}, kCbr);
        files_.bytes(notAudio(), Mp3Fixtures::randomBytes(16 * 1024, 3));
        files_.bytes("notes.xyz", {'n', 'o', 'r', ' ', 'i', 's', ' ', 't', 'h', 'i', 's'});
        std::filesystem::current_path(files_.dir()); // where bare names are looked up
        service_ = std::make_unique<platform::sound::MediaServiceMpeg>(loop_);
    }
    ~MpegMediaFixture() override
    {
        service_.reset();
        capture_.reset();
        std::filesystem::current_path(saved_);
    }
    MpegMediaFixture(const MpegMediaFixture&) = delete;
    MpegMediaFixture& operator=(const MpegMediaFixture&) = delete;

    platform::MediaService& service() override { return *service_; }
    std::unique_ptr<platform::MediaService> makeService() override
    {
        return std::make_unique<platform::sound::MediaServiceMpeg>(loop_);
    }

    Medium shortMedium() const override { return {"blip1s.mp3", 1000, 880}; }
    Medium longMedium() const override { return {"tone3s.mp3", 3000, 440}; }
    std::string notAudio() const override { return "garbage.mp3"; }

    double now() override
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }
    // One MPEG frame at 44.1 kHz (1152 samples), and the server's clock against ours.
    std::uint32_t lengthSlack() const override { return 27; }
    double noticeSlack() const override { return 150; }

    void runFor(std::chrono::milliseconds span) override { loop_.runFor(span); }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override
    {
        if (done())
            return true;
        const auto check = loop_.startTimer(std::chrono::milliseconds(10), [&] {
            if (done())
                loop_.quit();
        });
        loop_.runFor(limit);
        return done();
    }

    Hearing* hearing() override
    {
        if (!capture_)
            capture_ = std::make_unique<PulseCapture>(server_.server(), server_.monitor());
        return this;
    }

private:
    static constexpr std::size_t kBlock = 2205; // 50 ms
    static constexpr double kLevel = 0.15; // of the tones' 0.5

    ToneDetector detector(double frequency) const
    {
        return {PulseCapture::kRate, frequency, kBlock};
    }
    std::vector<double> envelope(double frequency, std::size_t from) const
    {
        const auto samples = capture_->samples();
        return detector(frequency).envelope(
            std::span<const float>(samples).subspan(std::min(from, samples.size())));
    }

    // Waits until the tone has sounded at kLevel for `seconds` in the recording from frame
    // `from` on.
    bool heardSince(double frequency, std::size_t from, double seconds)
    {
        const std::size_t need = detector(frequency).blocks(seconds);
        const auto deadline = Clock::now() + std::chrono::seconds(6);
        while (Clock::now() < deadline) {
            if (!capture_->waitFor(0.05, std::chrono::seconds(2)))
                return false;
            std::size_t run = 0;
            for (double a : envelope(frequency, from)) {
                run = a >= kLevel ? run + 1 : 0;
                if (run >= need)
                    return true;
            }
        }
        return false;
    }

    bool heard(const Medium& medium) override
    {
        return heardSince(medium.frequency, capture_->frames(), 0.3);
    }

    // The recording has a latency of its own, so times are marked in it with other tones: a
    // clock tone started before the action, whose onset maps the wall clock onto the
    // recording, and a marker tone started right after the action returned. The medium must
    // end where the action began (give or take a little), and nothing of it may follow the
    // marker's onset: an output that drained what it had queued, before returning or after,
    // would leave one to two seconds of it.
    void expectSilencedBy(const Medium& medium, const std::function<void()>& action) override
    {
        if (!std::filesystem::exists(files_.path("clock.mp3"))) {
            files_.mp3("clock.mp3", {1000, 10, 0.3}, kCbr);
            files_.mp3("marker.mp3", {1500, 3, 0.3}, kCbr);
        }
        platform::MediaService& own = *service_;
        const auto clockDevice = own.open("clock.mp3", false);
        const auto markerDevice = own.open("marker.mp3", false);
        ASSERT_EQ(clockDevice.error, kMediaOk);
        ASSERT_EQ(markerDevice.error, kMediaOk);
        const std::size_t from = capture_->frames();
        const auto clockStarted = Clock::now();
        ASSERT_EQ(own.play(clockDevice.value, nullptr), kMediaOk);
        ASSERT_TRUE(heardSince(1000, from, 0.5)) << "the clock tone";
        const auto called = Clock::now();
        action();
        ASSERT_EQ(own.play(markerDevice.value, nullptr), kMediaOk);
        ASSERT_TRUE(heardSince(1500, from, 0.5)) << "the marker tone";
        ASSERT_TRUE(capture_->waitFor(1.0, std::chrono::seconds(5)));

        const ToneDetector tone = detector(medium.frequency);
        const auto heard = envelope(medium.frequency, from);
        const auto clockOnset = tone.firstBlockAbove(envelope(1000, from), kLevel);
        const auto markerOnset = tone.firstBlockAbove(envelope(1500, from), kLevel);
        ASSERT_TRUE(clockOnset && markerOnset);
        std::size_t lastHeard = 0;
        for (std::size_t k = 0; k < heard.size(); ++k) {
            if (heard[k] >= 0.003) // -40 dB of its level
                lastHeard = k;
        }
        ASSERT_GT(lastHeard, *clockOnset) << "the medium was not heard with the clock tone";
        const double seconds = std::chrono::duration<double>(called - clockStarted).count();
        const std::size_t calledBlock = *clockOnset + tone.blocks(seconds);
        std::cout << "medium last heard "
                  << (static_cast<double>(lastHeard) - static_cast<double>(calledBlock)) * 50
                  << " ms after the call began\n";
        EXPECT_LE(lastHeard, calledBlock + 4) << "the medium went on after the call began";
        EXPECT_LE(lastHeard, *markerOnset + 1) << "the medium went on after the call returned";
        EXPECT_EQ(own.close(clockDevice.value), kMediaOk);
        EXPECT_EQ(own.close(markerDevice.value), kMediaOk);
    }

    const Clock::time_point start_ = Clock::now();
    const std::filesystem::path saved_ = std::filesystem::current_path();
    Mp3Fixtures files_;
    PulseServer server_;
    ThreadLoop loop_;
    std::unique_ptr<PulseCapture> capture_;
    std::unique_ptr<platform::sound::MediaServiceMpeg> service_;
};

INSTANTIATE_TEST_SUITE_P(Mpeg, MediaContract,
                         ::testing::Values(MediaBackend{
                             "Mpeg", [] { return std::make_unique<MpegMediaFixture>(); }}),
                         mediaBackendName);
INSTANTIATE_TEST_SUITE_P(Mpeg, MediaSoundContract,
                         ::testing::Values(MediaBackend{
                             "Mpeg", [] { return std::make_unique<MpegMediaFixture>(); }}),
                         mediaBackendName);

} // namespace
} // namespace ambrix::test
