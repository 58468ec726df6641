#pragma once

#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/Mp3Fixtures.h"
#include "tests/support/ProcessCounts.h"
#include "tests/support/PulseCapture.h"
#include "tests/support/PulseServer.h"
#include "tests/support/StepDetector.h"
#include "tests/support/ThreadLoop.h"
#include "tests/support/ToneDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace ambrix::test {

// Each test gets a sound server of its own, a loop, the service, and a directory for its files.
class SoundTest : public ::testing::Test {
protected:
    using Clock = std::chrono::steady_clock;
    static constexpr double kRate = PulseCapture::kRate;
    static constexpr std::size_t kBlock = 2205; // 50 ms

    void SetUp() override
    {
        server_ = std::make_unique<PulseServer>();
        server_->useInThisProcess();
        service_ = std::make_unique<platform::sound::MediaServiceMpeg>(loop_);
    }

    void TearDown() override
    {
        service_.reset();
        capture_.reset();
        server_.reset();
    }

    PulseCapture& capture()
    {
        if (!capture_)
            capture_ = std::make_unique<PulseCapture>(server_->server(), server_->monitor());
        return *capture_;
    }

    platform::MediaDevice openOk(const std::filesystem::path& file)
    {
        const auto opened = service_->open(file.string(), false);
        EXPECT_EQ(opened.error, platform::kMediaOk)
            << file << ": " << service_->errorText(opened.error).value_or("?");
        return opened.value;
    }

    // Waits until `done` holds of the recording so far, looked at after every 50 ms of it.
    // False if it does not within `limit`, or the recording ends.
    bool waitUntilRecorded(const std::function<bool(std::span<const float>)>& done,
                           std::chrono::milliseconds limit = std::chrono::seconds(6))
    {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (!capture().waitFor(0.05, std::chrono::seconds(2)))
                return false;
            if (done(capture().samples()))
                return true;
        }
        return false;
    }

    // Waits, on the recording, until the tone has sounded at `level` or more for `seconds`.
    bool waitUntilHeard(double frequency, double level, double seconds = 0.2,
                        std::chrono::milliseconds limit = std::chrono::seconds(6))
    {
        const ToneDetector tone(kRate, frequency, kBlock);
        const std::size_t need = tone.blocks(seconds);
        return waitUntilRecorded(
            [&](std::span<const float> samples) {
                std::size_t run = 0;
                for (double a : tone.envelope(samples)) {
                    run = a >= level ? run + 1 : 0;
                    if (run >= need)
                        return true;
                }
                return false;
            },
            limit);
    }

    // A stepped tone's steps are heard at this level or more (half its amplitude).
    static constexpr double kStepLevel = 0.5;

    StepDetector stepDetector(const SteppedTone& tone) const { return {tone, kRate, kBlock}; }

    // The runs of steps heard in the recording from frame `from` on (blocks counted from there).
    std::vector<StepDetector::Run> heardSteps(const StepDetector& steps, std::size_t from = 0)
    {
        const auto samples = capture().samples();
        return steps.runs(std::span<const float>(samples).subspan(std::min(from, samples.size())),
                          steps.tone().amplitude * kStepLevel);
    }

    // Waits until the recording from frame `from` on holds `runs` runs of steps, the last of
    // them at least `seconds` long.
    bool waitUntilStepsHeard(const StepDetector& steps, std::size_t runs, double seconds,
                             std::size_t from = 0,
                             std::chrono::milliseconds limit = std::chrono::seconds(6))
    {
        return waitUntilRecorded(
            [&](std::span<const float> samples) {
                const auto heard = steps.runs(samples.subspan(std::min(from, samples.size())),
                                              steps.tone().amplitude * kStepLevel);
                return heard.size() >= runs &&
                       heard[runs - 1].end - heard[runs - 1].begin >= steps.blocks(seconds);
            },
            limit);
    }

    // Waits until this process holds `count` descriptors or fewer. False if that does not
    // happen within `limit`.
    bool descriptorsDownTo(std::size_t count,
                           std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = Clock::now() + limit;
        while (ProcessCounts::now().descriptors > count && Clock::now() < deadline)
            loop_.runFor(std::chrono::milliseconds(20));
        return ProcessCounts::now().descriptors <= count;
    }

    // Waits until at most `count` descriptors of this process refer to `file`: what a closed
    // device held is released on the service's own threads soon after close() returns (or, for
    // a read stuck in its file system, once that returns). The file itself is looked for, not a
    // count of all descriptors: the sound server's connection opens and closes descriptors of
    // its own while streams come and go, and a count could meet its mark while the file is still
    // open. False if the file is held more often after `limit`.
    bool heldAtMost(const std::filesystem::path& file, std::size_t count,
                    std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        const auto deadline = Clock::now() + limit;
        while (descriptorsOn(file) > count && Clock::now() < deadline)
            loop_.runFor(std::chrono::milliseconds(20));
        return descriptorsOn(file) <= count;
    }

    std::vector<double> envelope(double frequency)
    {
        return ToneDetector(kRate, frequency, kBlock).envelope(capture().samples());
    }

    // Notices of plays, recorded with the time they came; each one ends loop_.runFor().
    struct Notices {
        explicit Notices(ThreadLoop& l) : loop(l) {}

        ThreadLoop& loop;
        std::vector<platform::MediaNotice> got;
        std::vector<Clock::time_point> at;

        platform::MediaService::NoticeHandler handler()
        {
            return [this](platform::MediaNotice notice) {
                got.push_back(notice);
                at.push_back(Clock::now());
                loop.quit();
            };
        }
    };

    Mp3Fixtures files_;
    ThreadLoop loop_;
    std::unique_ptr<PulseServer> server_;
    std::unique_ptr<PulseCapture> capture_;
    std::unique_ptr<platform::sound::MediaServiceMpeg> service_;
};

} // namespace ambrix::test
