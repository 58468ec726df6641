#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/Mp3Fixtures.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseCapture.h"
#include "tests/support/ThreadLoop.h"
#include "tests/support/ToneDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>

namespace ambrix::test {
namespace {

using Clock = std::chrono::steady_clock;
using platform::kMediaOk;

// Whether the tone sounds at `level` for 0.2 s in what `capture` records within `limit`.
bool heard(PulseCapture& capture, double frequency, std::chrono::milliseconds limit)
{
    const ToneDetector tone(PulseCapture::kRate, frequency, 2205);
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!capture.waitFor(0.05, std::chrono::seconds(2)))
            return false;
        std::size_t run = 0;
        for (double a : tone.envelope(capture.samples())) {
            run = a >= 0.25 ? run + 1 : 0;
            if (run >= tone.blocks(0.2))
                return true;
        }
    }
    return false;
}

// PipeWire's pulse service restarted (pipewire, its session manager and the pulse service
// killed, and started again on the same runtime directory five seconds later): the track
// carries on soon after the new one is ready.
TEST(MpegPipeWireTest, PlayingDeviceCarriesOnWhenPipeWireComesBack)
{
    std::unique_ptr<PipeWireServer> pipewire;
    try {
        pipewire = std::make_unique<PipeWireServer>();
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    ::setenv("PULSE_SERVER", pipewire->server().c_str(), 1);
    Mp3Fixtures files;
    const auto file = files.mp3("a.mp3", {440, 30, 0.5}, {"--cbr", "-b", "128"});
    ThreadLoop loop;
    auto service = std::make_unique<platform::sound::MediaServiceMpeg>(loop);
    auto capture = std::make_unique<PulseCapture>(pipewire->server(), pipewire->monitor());
    const auto opened = service->open(file.string(), false);
    ASSERT_EQ(opened.error, kMediaOk) << service->errorText(opened.error).value_or("?");
    ASSERT_EQ(service->play(opened.value, nullptr), kMediaOk);
    ASSERT_TRUE(heard(*capture, 440, std::chrono::seconds(6)));

    capture.reset();
    pipewire->kill();
    loop.runFor(std::chrono::seconds(5));
    pipewire->restart();
    const auto ready = Clock::now();
    capture = std::make_unique<PulseCapture>(pipewire->server(), pipewire->monitor());
    ASSERT_TRUE(heard(*capture, 440, std::chrono::seconds(4)));
    const auto again = Clock::now() - ready - std::chrono::milliseconds(200);
    std::cout << "heard again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(again).count()
              << " ms after the new server was ready\n";
    EXPECT_LT(again, std::chrono::seconds(2));
    EXPECT_EQ(service->close(opened.value), kMediaOk);
    service.reset();
    capture.reset();
}

// Without its session manager PipeWire's pulse service takes a stream and never plays it: open
// and close stay within their bounds whatever it does, and the process holds no more after
// many ticks of trying.
TEST(MpegPipeWireTest, WithoutItsSessionManagerEveryCallIsBounded)
{
    std::unique_ptr<PipeWireServer> pipewire;
    try {
        pipewire = std::make_unique<PipeWireServer>(false);
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    ::setenv("PULSE_SERVER", pipewire->server().c_str(), 1);
    Mp3Fixtures files;
    const auto file = files.mp3("a.mp3", {440, 3, 0.5}, {"--cbr", "-b", "128"});
    ThreadLoop loop;
    platform::sound::MediaServiceMpeg service(loop);
    Clock::duration longestOpen{};
    Clock::duration longestClose{};
    int waitedOpens = 0; // opens that waited on the server rather than failing at once
    for (int tick = 0; tick < 12; ++tick) {
        auto start = Clock::now();
        const auto opened = service.open(file.string(), false);
        longestOpen = std::max(longestOpen, Clock::now() - start);
        waitedOpens += Clock::now() - start > std::chrono::milliseconds(100) ? 1 : 0;
        std::cout
            << "tick " << tick << ": open "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count()
            << " ms, " << (opened.ok() ? "ok" : service.errorText(opened.error).value_or("?"))
            << "\n";
        if (opened.ok()) {
            EXPECT_EQ(service.play(opened.value, nullptr), kMediaOk);
            loop.runFor(std::chrono::milliseconds(200));
            start = Clock::now();
            EXPECT_EQ(service.close(opened.value), kMediaOk);
            longestClose = std::max(longestClose, Clock::now() - start);
        }
        loop.runFor(std::chrono::milliseconds(500));
    }
    EXPECT_LT(longestOpen, std::chrono::milliseconds(2500));
    EXPECT_LT(longestClose, std::chrono::milliseconds(500));
    EXPECT_LE(waitedOpens, 1)
        << "a server that does not answer is waited for once, not tick after tick";
}

} // namespace
} // namespace ambrix::test
