#include "tests/mpeg/SoundTest.h"

#include <cstdio>
#include <fstream>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaMode;

// What `pactl` prints, run against the test's server (PULSE_SERVER is set in this process).
std::string pactl(const std::string& args)
{
    std::string out;
    FILE* pipe = ::popen(("pactl " + args + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, got);
    ::pclose(pipe);
    return out;
}

// One sink input of `pactl list sink-inputs`: its properties, and "Corked" as a property too.
using Properties = std::map<std::string, std::string>;

std::vector<Properties> sinkInputs()
{
    std::vector<Properties> inputs;
    const std::string text = pactl("list sink-inputs");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("Sink Input #")) {
            inputs.emplace_back();
            continue;
        }
        if (inputs.empty())
            continue;
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        const std::string field = line.substr(first);
        if (field.starts_with("Corked: ")) {
            inputs.back()["Corked"] = field.substr(8);
            continue;
        }
        // Properties print as: key = "value"
        const std::size_t eq = field.find(" = \"");
        if (eq != std::string::npos && field.ends_with('"'))
            inputs.back()[field.substr(0, eq)] = field.substr(eq + 4, field.size() - eq - 5);
    }
    return inputs;
}

std::optional<Properties> sinkInput(const std::string& name)
{
    for (const Properties& input : sinkInputs())
        if (input.contains("media.name") && input.at("media.name") == name)
            return input;
    return std::nullopt;
}

// Something else on the server that plays: pacat with silence, under a role of its own.
class OtherStream {
public:
    explicit OtherStream(const std::string& role)
    {
        std::string property = "--property=media.role=" + role;
        std::vector<char*> argv{const_cast<char*>("pacat"),
                                const_cast<char*>("--raw"),
                                const_cast<char*>("--rate=44100"),
                                const_cast<char*>("--channels=2"),
                                const_cast<char*>("--format=s16le"),
                                const_cast<char*>("--stream-name=call"),
                                property.data(),
                                const_cast<char*>("/dev/zero"),
                                nullptr};
        if (::posix_spawnp(&pid_, "pacat", nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~OtherStream() { end(); }
    OtherStream(const OtherStream&) = delete;
    OtherStream& operator=(const OtherStream&) = delete;

    bool started() const { return pid_ > 0; }
    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

class MpegStreamPropertiesTest : public SoundTest {
protected:
    // PulseAudio 16's null sink now and then crashes while a role policy corks streams (a
    // fault in the server, seen once in some twenty runs); the line below lets the test's
    // runner tell that apart from a fault of ours and run the case again.
    void TearDown() override
    {
        if (serverCrashed())
            std::printf("%s\n", kServerCrashed);
        SoundTest::TearDown();
    }

    bool serverCrashed() const
    {
        std::ifstream stat("/proc/" + std::to_string(server_->pid()) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        return !stat || state == "Z" || state == "X";
    }

    static constexpr const char* kServerCrashed = "THE SOUND SERVER CRASHED DURING THE TEST";

    // Runs the loop until `name`'s sink input shows `corked` ("yes" or "no"), for 5 s at most.
    bool waitUntilCorked(const std::string& name, const std::string& corked)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            const auto input = sinkInput(name);
            if (input && input->contains("Corked") && input->at("Corked") == corked)
                return true;
            loop_.runFor(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The loudest block of any of the steps recorded since frame `from`.
    double loudestStepSince(const StepDetector& steps, std::size_t from)
    {
        const auto samples = capture().samples();
        double most = 0;
        for (const auto& b :
             steps.loudest(std::span<const float>(samples).subspan(std::min(from, samples.size()))))
            most = std::max(most, b.amplitude);
        return most;
    }

    // The loudest block of the tone recorded since frame `from`.
    double loudestSince(std::size_t from, double frequency)
    {
        const auto samples = capture().samples();
        from = std::min(from, samples.size());
        const auto env = ToneDetector(kRate, frequency, kBlock)
                             .envelope(std::span<const float>(samples).subspan(from));
        return env.empty() ? 0 : *std::max_element(env.begin(), env.end());
    }
};

TEST_F(MpegStreamPropertiesTest, ClientAndStreamsSayWhatTheyAre)
{
    std::filesystem::create_directory(files_.path("tracks"));
    const auto first = files_.mp3("tracks/Soundtrack.MP3", {440, 5, 0.3}, {"-V", "4"});
    const auto second = files_.mp3("tracks/Soundtrack1.MP3", {1000, 5, 0.3}, {"-V", "4"});
    const auto a = openOk(first);
    const auto b = openOk(second);
    ASSERT_EQ(service_->play(a, nullptr), kMediaOk);
    ASSERT_EQ(service_->play(b, nullptr), kMediaOk);

    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::string binary = std::filesystem::path(self).filename().string();
    for (const std::string name : {"Soundtrack.MP3", "Soundtrack1.MP3"}) {
        SCOPED_TRACE(name);
        const auto input = sinkInput(name);
        ASSERT_TRUE(input) << pactl("list sink-inputs");
        const std::pair<const char*, std::string> expected[] = {
            {"media.role", "music"},
            {"application.name", "Ambrix"},
            {"application.icon_name", "ambrix"},
            {"application.id", "ambrix"},
            {"application.process.binary", binary},
            {"application.process.id", std::to_string(::getpid())},
        };
        for (const auto& [key, value] : expected) {
            ASSERT_TRUE(input->contains(key)) << key;
            EXPECT_EQ(input->at(key), value) << key;
        }
    }
    EXPECT_EQ(sinkInputs().size(), 2u);
}

// With the server's role policy loaded, a call corks the music: the device holds still, silent,
// and still playing as far as its user can tell; when the call ends it carries on from there,
// which is heard: the track's pitch steps every second.
TEST_F(MpegStreamPropertiesTest, ACallCorksTheMusicWhichCarriesOnAfter)
{
    const std::string loaded = pactl("load-module module-role-cork");
    ASSERT_NE(loaded.find_first_of("0123456789"), std::string::npos) << loaded;

    const SteppedTone tone{.steps = 20, .stepSeconds = 1.0};
    const StepDetector steps = stepDetector(tone);
    const auto file = files_.steppedMp3("Soundtrack.MP3", tone, {"-V", "4"});
    capture();
    const auto device = openOk(file);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    ASSERT_TRUE(waitUntilStepsHeard(steps, 2, 0.3));

    OtherStream call("phone");
    ASSERT_TRUE(call.started());
    ASSERT_TRUE(waitUntilCorked("Soundtrack.MP3", "yes")) << pactl("list sink-inputs");
    // What was queued has stopped sounding; from there on, silence and a still position.
    loop_.runFor(std::chrono::milliseconds(500));
    const std::size_t quietFrom = capture().frames();
    const auto heldAt = service_->position(device);
    ASSERT_EQ(heldAt.error, kMediaOk);
    loop_.runFor(std::chrono::milliseconds(1500));
    ASSERT_TRUE(capture().waitFor(0.1, std::chrono::seconds(2)));
    EXPECT_LT(loudestStepSince(steps, quietFrom), 0.05);
    const auto stillAt = service_->position(device);
    EXPECT_LE(stillAt.value, heldAt.value + 100);
    EXPECT_GE(stillAt.value + 100, heldAt.value);
    EXPECT_EQ(service_->mode(device).value, MediaMode::Playing);
    EXPECT_TRUE(notices.got.empty());

    call.end();
    ASSERT_TRUE(waitUntilCorked("Soundtrack.MP3", "no"))
        << pactl("list sink-inputs") << server_->log();
    const std::size_t resumedFrom = capture().frames();
    ASSERT_TRUE(capture().waitFor(1.0, std::chrono::seconds(3)));
    EXPECT_GT(loudestStepSince(steps, resumedFrom), 0.25);
    const auto after = service_->position(device);
    EXPECT_GT(after.value, stillAt.value + 500);
    // It carried on from where it stopped, not from where the clock would have it: heard, the
    // first sound after the call goes on from the last before it.
    EXPECT_LT(after.value, stillAt.value + 2500);
    ASSERT_TRUE(waitUntilStepsHeard(steps, 2, 0.1, quietFrom));
    const auto runs = heardSteps(steps);
    const auto resumed = std::find_if(runs.begin(), runs.end(),
                                      [&](const auto& r) { return r.begin * kBlock >= quietFrom; });
    ASSERT_NE(resumed, runs.begin());
    const auto i = static_cast<std::size_t>(resumed - runs.begin());
    const auto fellSilent = steps.fileSecondsAt(runs, runs[i - 1].end);
    const auto carriedOn = steps.fileSecondsAtStart(runs, i);
    ASSERT_TRUE(fellSilent && carriedOn) << "steps heard out of order";
    std::cout << "fell silent at " << *fellSilent << " s of the file, carried on at " << *carriedOn
              << " s\n";
    EXPECT_NEAR(*carriedOn, *fellSilent, 0.3);
    EXPECT_EQ(service_->mode(device).value, MediaMode::Playing);
    EXPECT_TRUE(notices.got.empty());
}

// A track started while a call is on stays silent until its end, and is not taken for a failure.
// The server asks the new stream to pause as it makes it, before libpulse can pass the request
// on: the server's own muting keeps it quiet, and the track runs on beneath it.
TEST_F(MpegStreamPropertiesTest, ATrackStartedDuringACallIsSilentUntilItsEnd)
{
    const std::string loaded = pactl("load-module module-role-cork");
    ASSERT_NE(loaded.find_first_of("0123456789"), std::string::npos) << loaded;
    OtherStream call("phone");
    ASSERT_TRUE(call.started());
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!sinkInput("call") && Clock::now() < deadline)
        loop_.runFor(std::chrono::milliseconds(50));
    ASSERT_TRUE(sinkInput("call")) << pactl("list sink-inputs");

    const auto file = files_.mp3("Soundtrack1.MP3", {1000, 20, 0.5}, {"-V", "4"});
    capture();
    const auto device = openOk(file);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    const std::size_t from = capture().frames();
    loop_.runFor(std::chrono::milliseconds(1500));
    ASSERT_TRUE(capture().waitFor(0.1, std::chrono::seconds(2)));
    EXPECT_LT(loudestSince(from, 1000), 0.05);
    EXPECT_EQ(service_->mode(device).value, MediaMode::Playing);

    call.end();
    ASSERT_TRUE(waitUntilHeard(1000, 0.25, 0.5));
    EXPECT_TRUE(notices.got.empty());
}

} // namespace
} // namespace ambrix::test
