/*
 * Runs a pulseaudio process as a child with its sockets, state and log in one temporary directory.
 * start() forks it and opens a pidfd, which waitUntilReady() watches for an early death and reap()
 * for the exit after a signal. The public calls combine these: stop() and kill() reap, restart()
 * reaps and starts again on the same path, and the side-socket pair delays opening the usual
 * socket. The pid and pidfd are set and cleared together, and -1 means no server is running.
 */
#include "tests/support/PulseServer.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace ambrix::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Owns a descriptor and closes it on every way out of a scope, exceptions included. It is not
// copyable, since two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Tries a real connection, as a socket file may exist without anyone listening. The connection is
// closed again on return.
bool accepts(const std::string& path)
{
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and the last byte is left alone, so the path stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
}

// Negative durations become 0, because poll takes a negative timeout as waiting for ever.
int milliseconds(std::chrono::steady_clock::duration d)
{
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(d).count()));
}

} // namespace

PulseServer::PulseServer() : PulseServer(Options{}) {}

PulseServer::PulseServer(Options options) : options_(std::move(options))
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-pulse-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the sound server");
    dir_ = templ;
    socket_ = dir_ + "/native";
    server_ = "unix:" + socket_;
    for (const char* sub : {"runtime", "state", "home"})
        std::filesystem::create_directory(std::filesystem::path(dir_) / sub);
    // No destructor runs if this constructor throws, so the server and directory are removed here.
    // The message already carries the log's text by then.
    try {
        start();
        waitUntilReady(socket_);
    } catch (...) {
        stop();
        std::filesystem::remove_all(dir_);
        throw;
    }
}

PulseServer::~PulseServer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Starts the server listening on either the usual socket or the side one, and does not wait for
// it. No server may be running, as pid_ and pidfd_ are overwritten.
void PulseServer::start(bool mainSocket)
{
    // -n skips the default startup script, so only the modules named here are loaded. Without
    // daemonizing, the forked pid remains the server's own, which reap() relies on.
    std::vector<std::string> args{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                  "--use-pid-file=no", "--disallow-exit", "--realtime=no",
                                  "--high-priority=no", "--log-target=stderr"};
    if (options_.nullSink)
        args.push_back("--load=module-null-sink sink_name=" + options_.sinkName);
    if (mainSocket)
        args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket_);
    else
        args.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + dir_ + "/side");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string logPath = dir_ + "/log";

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork the sound server");
    if (pid_ == 0) {
        // The child: a private runtime and home (pulseaudio warns when run as root, no more).
        ::setenv("XDG_RUNTIME_DIR", (dir_ + "/runtime").c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (dir_ + "/runtime").c_str(), 1);
        ::setenv("PULSE_STATE_PATH", (dir_ + "/state").c_str(), 1);
        ::setenv("HOME", (dir_ + "/home").c_str(), 1);
        ::unsetenv("PULSE_SERVER");
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("DISPLAY");
        // O_TRUNC makes log() show the current server's output only.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = ::open("/dev/null", O_RDONLY);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        if (null >= 0)
            ::dup2(null, 0);
        // Nothing of ours (libpulse sockets and pools of the test) goes into the server.
        ::close_range(3, ~0U, 0);
        ::execvp("pulseaudio", argv.data());
        ::_exit(127);
    }
    // A pidfd becomes readable when the process ends, so its death can be polled for together with
    // other descriptors and with a timeout.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd_ < 0)
        throw std::runtime_error("pidfd_open failed for the sound server");
}

void PulseServer::waitUntilReady(const std::string& socket)
{
    // The socket appears in our directory once the server listens on it: wait for that (or
    // for the server to die), bounded.
    Fd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    // The watch is set before the first connection attempt, so a socket created between that
    // attempt and the poll still wakes it.
    if (watch.get() < 0 || ::inotify_add_watch(watch.get(), dir_.c_str(), IN_CREATE) < 0)
        throw std::runtime_error("inotify failed");
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        if (accepts(socket))
            break;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            throw std::runtime_error("the sound server did not start:\n" + log());
        // Wakes for a new file in the directory or for the server's exit, whichever comes first.
        // If the socket file exists already, no further event may come, so the wait is cut to 10
        // ms.
        std::array<pollfd, 2> fds{{{watch.get(), POLLIN, 0}, {pidfd_, POLLIN, 0}}};
        // Between bind() and listen() the socket exists but refuses: look again soon then.
        const bool exists = std::filesystem::exists(socket);
        ::poll(fds.data(), fds.size(), exists ? std::min(10, milliseconds(left)) : milliseconds(left));
        if ((fds[1].revents & POLLIN) != 0)
            throw std::runtime_error("the sound server exited at start:\n" + log());
        // Unread events would make the next poll return at once. The descriptor is non-blocking,
        // so the reads stop when the queue is empty.
        std::array<char, 4096> drain{};
        while (::read(watch.get(), drain.data(), drain.size()) > 0) {
        }
    }
}

void PulseServer::useInThisProcess() const
{
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

// Sends the signal, waits up to kStopTimeout for the exit, then collects the child. Without a
// running server it does nothing, so stop() after kill() is harmless.
void PulseServer::reap(int signal)
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, signal);
    pollfd fd{pidfd_, POLLIN, 0};
    // 0 is a timeout and -1 an error; either way SIGKILL makes sure that the waitpid below can
    // finish.
    if (::poll(&fd, 1, milliseconds(kStopTimeout)) <= 0)
        ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Until waitpid the pid stays reserved for the child; afterwards it may be reused, so it is
    // forgotten.
    pid_ = -1;
    ::close(pidfd_);
    pidfd_ = -1;
}

void PulseServer::kill()
{
    reap(SIGKILL);
}

void PulseServer::stop()
{
    reap(SIGTERM);
}

void PulseServer::restart()
{
    stop();
    std::error_code ignored;
    // A killed server leaves its socket file behind. With it removed, a file at this path can only
    // come from the new server.
    std::filesystem::remove(socket_, ignored);
    start();
    waitUntilReady(socket_);
}

// With the usual socket removed and not loaded, clients of server() cannot connect until
// openSocket(), while sideServer() already accepts.
void PulseServer::restartOnSideSocket()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove(socket_, ignored);
    std::filesystem::remove(dir_ + "/side", ignored);
    start(false);
    waitUntilReady(dir_ + "/side");
}

// Has pactl load a second protocol module through the side socket, so restartOnSideSocket() must
// have come first.
void PulseServer::openSocket()
{
    const pid_t pactl = ::fork();
    if (pactl == 0) {
        const std::string module = "socket=" + socket_;
        const std::string server = "--server=" + sideServer();
        ::execlp("pactl", "pactl", server.c_str(), "load-module", "module-native-protocol-unix",
                 "auth-anonymous=1", module.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // The order matters: waitpid is reached only with a valid pid, and status is read only once it
    // has been filled in.
    if (pactl < 0 || ::waitpid(pactl, &status, 0) != pactl || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("pactl could not open the server's socket:\n" + log());
    waitUntilReady(socket_);
}

// Reads the file anew at each call, so it also works after the server has gone. It is empty if
// there is no log yet.
std::string PulseServer::log() const
{
    std::ifstream in(dir_ + "/log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ambrix::test
