// Failures that are the user's setup, not the sound server's absence: descriptors that run out
// in the process, and a server that wants an authentication cookie the program lacks. Each gets
// a text of its own, and the same service plays once the cause is gone.
#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace ambrix::test {
namespace {

using namespace platform::sound;
using platform::MediaError;

// Takes every descriptor the process may still open (under a limit lowered for the purpose, so
// that "every" is a few hundred); gives them and the limit back when destroyed.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lower = saved_;
        lower.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &lower);
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                error_ = errno;
                break;
            }
            taken_.push_back(fd);
        }
    }
    ~DescriptorsTaken()
    {
        for (int fd : taken_)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    int error() const { return error_; }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    int error_ = 0;
};

class MpegDescriptorsTest : public SoundTest {};

// Where the descriptors run out: before the first connection to the server (its socket
// cannot be made), and with the connection up (the file itself cannot be opened).
TEST_F(MpegDescriptorsTest, RunningOutIsToldAsSuchAndNotAsAMissingServer)
{
    const auto file = files_.mp3("tone.mp3", {440, 4}, {"--cbr", "-b", "128"});
    for (const bool connectedFirst : {false, true}) {
        SCOPED_TRACE(connectedFirst ? "connected before" : "not connected before");
        service_ = std::make_unique<MediaServiceMpeg>(loop_);
        if (connectedFirst) {
            ASSERT_EQ(service_->close(openOk(file)), platform::kMediaOk);
        }
        {
            const DescriptorsTaken taken;
            ASSERT_EQ(taken.error(), EMFILE);
            const auto opened = service_->open(file.string(), false);
            EXPECT_EQ(opened.error, kTooManyFiles)
                << "got \"" << service_->errorText(opened.error).value_or("?") << "\"";
        }
        // The same service plays once there are descriptors again.
        const auto device = openOk(file);
        ASSERT_EQ(service_->play(device, nullptr), platform::kMediaOk);
        EXPECT_TRUE(waitUntilHeard(440, 0.25));
        service_->close(device);
        capture_.reset();
    }
    EXPECT_EQ(service_->errorText(kTooManyFiles),
              "Too many files are open: the program cannot open another one to play the track.");
}

class MpegAuthTest : public SoundTest {
protected:
    // A second way into the test's server that admits only clients with `cookie`: over TCP on
    // the loopback, where the server cannot see who the client is, so that the cookie alone
    // decides (on its Unix socket a client of the server's own user is let in whatever it
    // sends). Returns the address, as PULSE_SERVER takes it.
    std::string cookieServer(const std::filesystem::path& cookie)
    {
        std::mt19937 pick(static_cast<unsigned>(::getpid()));
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int port = 20000 + static_cast<int>(pick() % 30000);
            const std::string command =
                "pactl -s " + server_->server() +
                " load-module module-native-protocol-tcp listen=127.0.0.1 port=" +
                std::to_string(port) +
                " auth-anonymous=0 auth-cookie-enabled=1 auth-cookie=" + cookie.string() +
                " >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0)
                return "tcp:127.0.0.1:" + std::to_string(port);
        }
        return "";
    }
};

TEST_F(MpegAuthTest, ServerThatWantsACookieWeLackSaysSo)
{
    const auto file = files_.mp3("tone.mp3", {440, 2}, {"--cbr", "-b", "128"});
    const auto serverCookie = files_.bytes("server.cookie", Mp3Fixtures::randomBytes(256, 1));
    const auto otherCookie = files_.bytes("other.cookie", Mp3Fixtures::randomBytes(256, 2));
    const std::string address = cookieServer(serverCookie);
    ASSERT_FALSE(address.empty()) << "the server did not take a TCP socket:\n" << server_->log();
    ::setenv("PULSE_SERVER", address.c_str(), 1);

    struct Case {
        const char* what;
        std::filesystem::path cookie;
        MediaError expected;
    };
    const Case cases[] = {
        {"another cookie", otherCookie, kServerRefusedAccess},
        {"no cookie at all", files_.path("none.cookie"), kServerRefusedAccess},
        {"the server's cookie", serverCookie, platform::kMediaOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("PULSE_COOKIE", c.cookie.c_str(), 1);
        service_ = std::make_unique<MediaServiceMpeg>(loop_);
        const auto opened = service_->open(file.string(), false);
        EXPECT_EQ(opened.error, c.expected)
            << "got \"" << service_->errorText(opened.error).value_or("?") << "\"";
        if (opened.ok())
            service_->close(opened.value);
    }
    ::unsetenv("PULSE_COOKIE");
    EXPECT_NE(service_->errorText(kServerRefusedAccess)->find("authentication cookie"),
              std::string::npos);
}

} // namespace
} // namespace ambrix::test
