/*
 * Checks that a media service made while no sound server can be found reports that on open, then
 * plays through a server started later. ScopedEnv objects hide the routes to a server for the
 * length of a test. The test first opens a track with none running, then starts a PulseServer and
 * plays the same file through the same service to its end notice.
 */
#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaNotice;

// Sets or unsets one environment variable for a test, and puts it back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // Copied into a string, since the setenv or unsetenv below may invalidate the pointer
        // getenv returned. An unset variable leaves saved_ empty, so the destructor unsets it
        // again.
        if (const char* old = std::getenv(name))
            saved_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
    const char* name_;
    std::optional<std::string> saved_;
};

// The program starts where no sound server runs yet: none named, none in the user's runtime
// directory, no display to find one through. The service is made before any server exists.
class MpegStartupTest : public SoundTest {
protected:
    void SetUp() override
    {
        const auto nowhere = files_.path("runtime");
        std::filesystem::create_directory(nowhere);
        std::filesystem::create_directory(files_.path("home"));
        env_.emplace_back(std::make_unique<ScopedEnv>("PULSE_SERVER", nullptr));
        env_.emplace_back(std::make_unique<ScopedEnv>("DISPLAY", nullptr));
        env_.emplace_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", nowhere.c_str()));
        env_.emplace_back(std::make_unique<ScopedEnv>("PULSE_RUNTIME_PATH", nowhere.c_str()));
        env_.emplace_back(std::make_unique<ScopedEnv>("HOME", files_.path("home").c_str()));
        // SoundTest::SetUp() is not called, as it would start a server first; server_ stays null
        // until the test sets it.
        service_ = std::make_unique<platform::sound::MediaServiceMpeg>(loop_);
    }

    void TearDown() override
    {
        // The service and server go while the overrides still hold; only then does clearing env_
        // restore the earlier values.
        SoundTest::TearDown();
        env_.clear();
    }

    std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(MpegStartupTest, NoServerFailsAtOnceAndTheSameServicePlaysOnceOneRuns)
{
    const auto file = files_.mp3("a.mp3", {440, 1.5, 0.5}, {"--cbr", "-b", "128"});
    const auto start = Clock::now();
    const auto failed = service_->open(file.string(), false);
    const auto took = Clock::now() - start;
    EXPECT_EQ(failed.error, platform::sound::kNoSoundServer)
        << service_->errorText(failed.error).value_or("?");
    EXPECT_EQ(failed.value, 0u);
    EXPECT_LT(took, std::chrono::seconds(10)); // a guard against hanging, not a speed test
    std::cout << "open without a server failed after "
              << std::chrono::duration<double, std::milli>(took).count() << " ms\n";

    server_ = std::make_unique<PulseServer>();
    server_->useInThisProcess();
    // capture() dereferences server_, so it must come after the server is made.
    capture();
    const auto device = openOk(file);
    ASSERT_NE(device, 0u);
    Notices notices{loop_};
    ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
    EXPECT_TRUE(waitUntilHeard(440, 0.25, 1.0));
    // The notice handler quits the loop, so five seconds is a ceiling.
    loop_.runFor(std::chrono::seconds(5));
    EXPECT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
    EXPECT_EQ(service_->close(device), kMediaOk);
}

} // namespace
} // namespace ambrix::test
