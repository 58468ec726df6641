/*
 * Runs the launcher script as a child and speaks a line protocol with it over a Unix socket pair.
 * The constructor makes the folder, the socket pair and the child in that order, then reads a
 * first answer that comes without a command. After that, command() writes one line and blocks in
 * readAnswer() until a closing "ready" or "failed" line. Only readAnswer() replaces the pids and
 * values that the getters return.
 */
#include "tests/support/ServerLauncher.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace ambrix::test {

namespace {

// Bounds against a hang, not delays: the launcher bounds each step of a start itself (30 s
// each, and PipeWire's start has four), and says why when one runs out.
constexpr auto kAnswerTimeout = std::chrono::seconds(180);
// The launcher ends each server with SIGTERM and then, 10 s on, SIGKILL.
constexpr auto kQuitTimeout = std::chrono::seconds(40);

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A constructor that throws gets no destructor call, so each failure path below undoes by hand
// what exists by then.
ServerLauncher::ServerLauncher(const std::string& kind, const std::vector<std::string>& options,
                               std::string what)
    : what_(std::move(what))
{
    std::string templ =
        (std::filesystem::temp_directory_path() / ("ambrix-" + kind + "-XXXXXX")).string();
    // mkdtemp() fills in the X's in place, so templ must be a writable string and holds the real
    // name only afterwards.
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error(what_ + ": cannot make a folder for it: " + std::strerror(errno));
    dir_ = templ;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        // Saved first, since remove_all() may change errno.
        const int error = errno;
        std::filesystem::remove_all(dir_);
        throw std::runtime_error(what_ + ": socketpair: " + std::strerror(error));
    }
    socket_ = ends[0];
    std::vector<std::string> argv{
        AMBRIX_LAUNCHER_PYTHON, AMBRIX_SERVER_LAUNCHER, kind, "--dir", dir_, "--fd",
        std::to_string(ends[1])};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess::Options child;
    child.env = {"PYTHONDONTWRITEBYTECODE=1"};
    child.redirects = {{0, "/dev/null"}, {1, "/dev/null"}, {2, dir_ + "/launcher.log"}};
    // Both ends are close-on-exec; the launcher needs this one open under the number passed as
    // --fd.
    child.keep = {ends[1]};
    try {
        launcher_ = std::make_unique<ChildProcess>(argv, child);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        std::filesystem::remove_all(dir_);
        throw;
    }
    ::close(ends[1]);
    // This process's copy of the launcher's end is closed by now, so recv() reports the end of the
    // stream if the launcher dies, rather than nothing until the deadline.
    try {
        // Nothing is sent here: "start" only names the step in a failure text.
        readAnswer("start");
    } catch (...) {
        ::close(socket_);
        launcher_->wait(kQuitTimeout);
        launcher_.reset();
        // With an error_code, a failed removal cannot throw in place of the error being passed on.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        throw;
    }
}

ServerLauncher::~ServerLauncher()
{
    // The end of its commands tells the launcher to end the server; it says nothing more.
    ::close(socket_);
    launcher_->wait(kQuitTimeout);
    launcher_.reset(); // kills it if it has not gone, and its servers get SIGTERM
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void ServerLauncher::command(const std::string& line)
{
    const std::string text = line + "\n";
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; a SIGPIPE would end the test by
        // default. send() may take only part of the line, hence the loop.
        const ssize_t n = ::send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(line, std::string("cannot reach the launcher: ") + std::strerror(errno));
        sent += static_cast<std::size_t>(n);
    }
    readAnswer(line);
}

std::string ServerLauncher::value(const std::string& name) const
{
    const auto found = values_.find(name);
    return found == values_.end() ? std::string() : found->second;
}

// Lines "pid 41", "server unix:/d/native", "ready" give pids_ {41} and values_ {server:
// unix:/d/native}. They gather in locals until the closing line, so a timeout or a lost launcher
// leaves the previous state, while "failed" replaces it before throwing. One deadline covers the
// whole answer.
void ServerLauncher::readAnswer(const std::string& asked)
{
    std::vector<pid_t> pids;
    std::map<std::string, std::string> values;
    std::string errors;
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        // One recv() may bring several lines or part of one, so buffered lines are used up before
        // waiting again.
        const auto newline = pending_.find('\n');
        if (newline != std::string::npos) {
            const std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            if (line == "ready" || line == "failed") {
                pids_ = std::move(pids);
                values_ = std::move(values);
                if (line == "failed")
                    fail(asked, errors);
                return;
            }
            // Without a space, the whole line is the name and the rest is empty.
            const auto space = line.find(' ');
            const std::string name = line.substr(0, space);
            const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
            if (name == "pid")
                pids.push_back(static_cast<pid_t>(std::stol(rest)));
            else if (name == "error")
                errors += rest + "\n";
            else
                values[name] = rest;
            continue;
        }
        // Rounded up, so that 0.4 ms left polls for 1 ms and does not count as run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            fail(asked,
                 "no answer from the launcher in " + std::to_string(kAnswerTimeout.count()) + " s");
        pollfd p{socket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            fail(asked, std::string("poll: ") + std::strerror(errno));
        // A timeout or an interrupted poll goes round again, where the time left is worked out
        // anew.
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // The socket can close shortly before the process ends, so its status gets a moment to
            // arrive.
            const auto status = launcher_->wait(std::chrono::seconds(5));
            fail(asked, "the launcher ended without an answer (wait status " +
                            (status ? std::to_string(*status) : std::string("none yet")) +
                            "); its output:\n" + fileText(dir_ + "/launcher.log"));
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

void ServerLauncher::fail(const std::string& asked, const std::string& why)
{
    throw std::runtime_error(what_ + ": \"" + asked + "\" failed: " + why);
}

} // namespace ambrix::test
