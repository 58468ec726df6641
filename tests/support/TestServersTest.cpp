#include "tests/support/ChildProcess.h"
#include "tests/support/PipeWireServer.h"
#include "tests/support/PulseServer.h"
#include "tests/support/XvfbServer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ambrix::test {
namespace {

// A bound, not a delay: the launcher ends a server with SIGTERM and, 10 s on, SIGKILL.
constexpr int kEndBoundMs = 20000;

bool accepts(const std::string& server)
{
    const std::string path = server.rfind("unix:", 0) == 0 ? server.substr(5) : server;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// Watches a process that is not ours; ended() says whether it ends within the bound.
class Watched {
public:
    explicit Watched(pid_t pid) : fd_(::pidfd_open(pid, 0)) {}
    ~Watched()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    bool valid() const { return fd_ >= 0; }
    bool ended() const
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, kEndBoundMs) == 1;
    }

private:
    int fd_;
};

std::string commandOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// What pactl says to `server` when asked `what` (its words after the options).
std::string pactl(const std::string& server, const std::vector<std::string>& what)
{
    const auto out = std::filesystem::temp_directory_path() /
                     ("ambrix-pactl-" + std::to_string(::getpid()) + ".txt");
    std::vector<std::string> argv{"pactl", "--server=" + server};
    argv.insert(argv.end(), what.begin(), what.end());
    ChildProcess child(argv, {{}, {{1, out.string()}, {2, "/dev/null"}}, {}});
    child.wait();
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(out);
    return text.str();
}

// The X server answers on its display's socket as soon as the constructor returns, and is gone
// when killed or when its object is.
TEST(TestServersTest, XvfbAnswersOnceStartedAndEndsWhenKilledOrDestroyed)
{
    for (const bool byKill : {true, false}) {
        SCOPED_TRACE(byKill ? "kill()" : "destructor");
        auto server = std::make_unique<XvfbServer>();
        ASSERT_EQ(server->display().rfind(':', 0), 0u) << server->display();
        EXPECT_TRUE(accepts("/tmp/.X11-unix/X" + server->display().substr(1)));
        EXPECT_EQ(commandOf(server->pid()), "Xvfb");
        const Watched watched(server->pid());
        ASSERT_TRUE(watched.valid());
        if (byKill) {
            server->kill();
            EXPECT_EQ(server->pid(), -1);
        } else {
            server.reset();
        }
        EXPECT_TRUE(watched.ended());
    }
}

// PulseAudio through a run a test may put it through: each start answers on its socket at once,
// with the null sink; a kill leaves the socket unanswered; a side start answers only on the side
// socket until the usual one is opened; the object's end ends the server.
TEST(TestServersTest, PulseAudioAnswersAfterEveryStartAndEndsWithItsObject)
{
    auto server = std::make_unique<PulseServer>();
    EXPECT_TRUE(accepts(server->server()));
    EXPECT_EQ(commandOf(server->pid()), "pulseaudio");
    EXPECT_NE(pactl(server->server(), {"list", "short", "sources"}).find(server->monitor()),
              std::string::npos);

    {
        const Watched first(server->pid());
        server->kill();
        EXPECT_TRUE(first.ended());
    }
    EXPECT_EQ(server->pid(), -1);
    EXPECT_FALSE(accepts(server->server()));

    server->restart();
    EXPECT_TRUE(accepts(server->server()));
    EXPECT_NE(pactl(server->server(), {"list", "short", "sources"}).find(server->monitor()),
              std::string::npos);

    server->restartOnSideSocket();
    EXPECT_TRUE(accepts(server->sideServer()));
    EXPECT_FALSE(accepts(server->server()));
    server->openSocket();
    EXPECT_TRUE(accepts(server->server()));
    EXPECT_NE(server->log().find("Daemon startup complete."), std::string::npos) << server->log();

    const Watched last(server->pid());
    server.reset();
    EXPECT_TRUE(last.ended());
}

TEST(TestServersTest, PulseAudioWithoutItsSinkHasNone)
{
    PulseServer server(PulseServer::Options{false, "none"});
    EXPECT_TRUE(accepts(server.server()));
    const std::string sinks = pactl(server.server(), {"list", "short", "sinks"});
    EXPECT_EQ(sinks.find("none"), std::string::npos) << sinks;
}

// A server that does not start as asked is no start: the error says which and why, with the
// server's own log.
TEST(TestServersTest, AServerThatStartsWithoutItsSinkFailsSayingWhy)
{
    try {
        PulseServer server(PulseServer::Options{true, "bad rate=0"});
        FAIL() << "started without its sink, at " << server.server();
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("PulseAudio"), std::string::npos) << text;
        EXPECT_NE(text.find("started without a module it was given"), std::string::npos) << text;
        EXPECT_NE(text.find("Invalid sample format specification"), std::string::npos) << text;
    }
}

// PipeWire is ready once its session manager has made the null sink the default, so a stream
// has somewhere to go at once; after a kill it answers no more, and a restart brings it back
// ready in the same way. Without the session manager the pulse service still answers.
TEST(TestServersTest, PipeWireIsReadyWithItsSinkTheDefaultAfterEveryStart)
{
    auto pipewire = std::make_unique<PipeWireServer>();
    EXPECT_EQ(pactl(pipewire->server(), {"get-default-sink"}), "ambrix_test\n");
    pipewire->kill();
    EXPECT_FALSE(accepts(pipewire->server()));
    pipewire->restart();
    EXPECT_EQ(pactl(pipewire->server(), {"get-default-sink"}), "ambrix_test\n");
    pipewire.reset();

    PipeWireServer bare(false);
    EXPECT_TRUE(accepts(bare.server()));
    EXPECT_NE(pactl(bare.server(), {"list", "short", "sinks"}).find("ambrix_test"),
              std::string::npos);
}

} // namespace
} // namespace ambrix::test
