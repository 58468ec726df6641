// The contract on the MCI service, under Wine (its MCI decodes with GStreamer and sounds
// through the session's PulseAudio null sink, which the program inside cannot record: the
// cases about what is heard run on the other services). Runs in the directory that
// tests/win32/MakeTestMedia.sh filled: tone3s.mp3 (3 s, 440 Hz), blip1s.mp3 (1 s, 880 Hz),
// garbage.mp3 and notes.xyz (no audio).
#include "tests/media/MediaContract.h"

#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/MciServiceWin32.h"
#include "tests/win32/LoopRun.h"

#include <memory>
#include <string_view>

namespace ambrix::test {
namespace {

using Clock = std::chrono::steady_clock;

class Win32MediaFixture final : public MediaFixture {
public:
    platform::MediaService& service() override { return service_; }
    std::unique_ptr<platform::MediaService> makeService() override
    {
        return std::make_unique<platform::win32::MciServiceWin32>(loop_);
    }

    Medium shortMedium() const override { return {"blip1s.mp3", 1000, 880}; }
    Medium longMedium() const override { return {"tone3s.mp3", 3000, 440}; }
    std::string notAudio() const override { return "garbage.mp3"; }

    double now() override
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
    }
    // One MPEG frame at 44.1 kHz (1152 samples), and MCI's clock against ours.
    std::uint32_t lengthSlack() const override { return 27; }
    double noticeSlack() const override { return 150; }

    void runFor(std::chrono::milliseconds span) override { ::runFor(loop_, span); }
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) override
    {
        if (done())
            return true;
        const auto check = loop_.startTimer(std::chrono::milliseconds(10), [&] {
            if (done())
                loop_.quit();
        });
        runUntilQuit(loop_, limit);
        return done();
    }

private:
    const Clock::time_point start_ = Clock::now();
    platform::win32::EventLoopWin32 loop_{
        [](std::string_view message) { ADD_FAILURE() << message; }};
    platform::win32::MciServiceWin32 service_{loop_};
};

INSTANTIATE_TEST_SUITE_P(Win32, MediaContract,
                         ::testing::Values(MediaBackend{
                             "Win32", [] { return std::make_unique<Win32MediaFixture>(); }}),
                         mediaBackendName);

} // namespace
} // namespace ambrix::test
