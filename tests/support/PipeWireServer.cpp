/*
 * Runs a private D-Bus bus, pipewire, optionally wireplumber, and pipewire-pulse as direct
 * children of the test, all pointed at one temporary directory through their environment. The
 * constructor writes the sink's configuration, starts the bus, then lets start() launch the
 * daemons and poll until the sink is listed. The bus is kept apart from daemons_, so kill() and
 * restart() replace the sound daemons while the bus, the directory and the server address stay the
 * same.
 */
#include "tests/support/PipeWireServer.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ambrix::test {

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

// A pid of -1, which bus_ holds until its spawn succeeds, must be turned away here: kill(-1, ...)
// would signal every process this user may signal. SIGKILL cannot be caught, so the blocking
// waitpid has an end to wait for.
void reap(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

} // namespace

PipeWireServer::PipeWireServer(bool sessionManager) : sessionManager_(sessionManager)
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-pipewire-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so templ holds the real directory name afterwards.
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for PipeWire");
    dir_ = templ;
    for (const char* sub : {"runtime", "home", "config/pipewire/pipewire.conf.d"})
        std::filesystem::create_directories(std::filesystem::path(dir_) / sub);
    std::ofstream(dir_ + "/config/pipewire/pipewire.conf.d/ambrix-null-sink.conf")
        << "context.objects = [\n"
           "  { factory = adapter\n"
           "    args = { factory.name = support.null-audio-sink node.name = \"ambrix_test\"\n"
           "             media.class = Audio/Sink audio.position = [ FL FR ]\n"
           "             monitor.channel-volumes = true object.linger = true } }\n"
           "]\n";
    server_ = "unix:" + dir_ + "/runtime/pulse/native";
    // The destructor does not run for an object whose constructor throws, so the children and the
    // directory are cleaned up here.
    try {
        bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + dir_ + "/runtime/bus"},
                     "dbus.log");
        start();
    } catch (...) {
        kill();
        reap(bus_);
        std::filesystem::remove_all(dir_);
        throw;
    }
}

PipeWireServer::~PipeWireServer()
{
    kill();
    reap(bus_);
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

// Starts a program found on PATH and returns its pid, which the caller must reap. The child gets
// only the environment built here, not the test's own, so a PULSE_SERVER or session bus set
// outside cannot reach it.
pid_t PipeWireServer::spawn(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + dir_ + "/runtime", "HOME=" + dir_ + "/home",
                                 "XDG_CONFIG_HOME=" + dir_ + "/config",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/runtime/bus",
                                 "PATH=" + std::string(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin")};
    // argv needs writable char pointers. These copies own the characters and must outlive the
    // posix_spawnp call.
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (auto& a : argsCopy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string logPath = dir_ + "/" + log;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // O_APPEND keeps earlier output when a daemon is restarted or pactl is run again with the same
    // log.
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order: descriptor 1 must be the log already when it is duplicated to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawnp returns the error number itself rather than setting errno.
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void PipeWireServer::start()
{
    // pipewire goes first because the other two are its clients. Nothing waits between the
    // launches; readiness is checked once, at the end.
    daemons_.push_back(spawn({"pipewire"}, "pipewire.log"));
    if (sessionManager_)
        daemons_.push_back(spawn({"wireplumber"}, "wireplumber.log"));
    daemons_.push_back(spawn({"pipewire-pulse"}, "pipewire-pulse.log"));
    waitUntilReady();
}

void PipeWireServer::waitUntilReady()
{
    // Ready once the pulse service lists the sink; pactl asks it the way a client would.
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    const std::string out = dir_ + "/sinks.txt";
    for (;;) {
        // The shell is there for the redirection and the variable. Its > empties the file first,
        // so each round reads only its own answer.
        const pid_t pactl = spawn({"sh", "-c", "PULSE_SERVER=" + server_ + " pactl list short sinks > " + out},
                                  "pactl.log");
        int status = 0;
        ::waitpid(pactl, &status, 0);
        std::ifstream sinks(out);
        std::string text((std::istreambuf_iterator<char>(sinks)), std::istreambuf_iterator<char>());
        // Both conditions are needed: the service may answer successfully before the sink exists.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("ambrix_test") != std::string::npos)
            return;
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("PipeWire's pulse service did not come up with its sink");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void PipeWireServer::kill()
{
    for (const pid_t pid : daemons_)
        reap(pid);
    // Forgetting the pids makes a second kill(), or the destructor after it, do nothing instead of
    // signalling numbers the system may have reused.
    daemons_.clear();
}

void PipeWireServer::restart()
{
    kill();
    start();
}

} // namespace ambrix::test
