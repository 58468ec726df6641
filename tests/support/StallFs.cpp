#include "tests/support/StallFs.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ambrix::test {

namespace {

constexpr auto kMountTimeout = std::chrono::seconds(10);
// For an answer to a command, which the file system gives as soon as it has read it.
constexpr auto kAnswerTimeout = std::chrono::seconds(5);
constexpr auto kStopTimeout = std::chrono::seconds(5);

bool mounted(const std::filesystem::path& dir)
{
    struct stat inner {};
    struct stat outer {};
    return ::stat(dir.c_str(), &inner) == 0 && ::stat(dir.parent_path().c_str(), &outer) == 0 &&
           inner.st_dev != outer.st_dev;
}

const ChildProcess::Options kNoInput{{}, {{0, "/dev/null"}}, {}};

// Writes all of `text`; false when the pipe's reader is gone. The SIGPIPE that this raises
// would end the test: it is held back in this thread while writing and taken off if it came.
bool writeAll(int fd, std::string_view text)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pending;
    sigpending(&pending);
    const bool pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    int error = 0;
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error == EPIPE && !pendingBefore) {
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return error == 0;
}

} // namespace

StallFs::PipeEnd& StallFs::PipeEnd::operator=(PipeEnd&& other) noexcept
{
    if (this != &other) {
        reset();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

void StallFs::PipeEnd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

StallFs::StallFs(const std::filesystem::path& pythonPath)
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-stallfs-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the file system");
    dir_ = templ;
    source_ = dir_ / "source";
    mount_ = dir_ / "mount";
    std::filesystem::create_directory(source_);
    std::filesystem::create_directory(mount_);
    // The system's Python, which has the system's python3-fusepy (a python3 earlier on PATH,
    // of a version manager, may not).
    const std::string python =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    try {
        int commands[2];
        int answers[2];
        if (::pipe2(commands, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        PipeEnd commandsIn(commands[0]);
        commands_ = PipeEnd(commands[1]);
        if (::pipe2(answers, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("cannot make a pipe: ") + std::strerror(errno));
        answers_ = PipeEnd(answers[0]);
        PipeEnd answersOut(answers[1]);
        // Its standard input and output are opened on its ends of the pipes, which it still
        // has under their own numbers when the redirections are made; this process's copies of
        // them are closed once it runs, so that either side sees the end when the other goes.
        const ChildProcess::Options options{
            {"PYTHONPATH=" + pythonPath.string(), "PYTHONDONTWRITEBYTECODE=1"},
            {{0, "/dev/fd/" + std::to_string(commandsIn.get())},
             {1, "/dev/fd/" + std::to_string(answersOut.get())}},
            {}};
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{python, "-m", "ambrixtest.stallfs", source_.string(),
                                     mount_.string()},
            options);
    } catch (const std::runtime_error&) {
        removeFolder();
        throw;
    }
    // It says "ready" once the kernel has the mount; one that cannot mount (no FUSE here)
    // ends, which ends its output.
    const auto ready = answer(kMountTimeout);
    if (ready != "ready" || !mounted(mount_)) {
        unmount();
        removeFolder();
        throw std::runtime_error("the FUSE file system did not mount");
    }
}

StallFs::~StallFs()
{
    try {
        stall(Stall::None);
    } catch (const std::runtime_error&) {
        // Gone already: nothing of it waits.
    }
    unmount();
    removeFolder();
}

void StallFs::stall(Stall what)
{
    tell(what == Stall::Open ? "stall open" : what == Stall::Read ? "stall read" : "resume");
}

bool StallFs::held(std::chrono::milliseconds within)
{
    const auto seconds = std::chrono::duration<double>(within).count();
    const auto reply = ask("held " + std::to_string(seconds), within + kAnswerTimeout);
    if (reply != "held" && reply != "none")
        throw std::runtime_error("the FUSE file system did not answer \"held\": " +
                                 (reply ? "it said \"" + *reply + "\"" : std::string("no answer")));
    return reply == "held";
}

std::optional<std::string> StallFs::ask(std::string_view command, std::chrono::milliseconds limit)
{
    std::string line(command);
    line += '\n';
    if (!writeAll(commands_.get(), line))
        throw std::runtime_error("the FUSE file system is gone");
    return answer(limit);
}

void StallFs::tell(std::string_view command)
{
    const auto reply = ask(command, kAnswerTimeout);
    if (reply != "ok")
        throw std::runtime_error("the FUSE file system did not take \"" + std::string(command) +
                                 "\": " + (reply ? "it said \"" + *reply + "\"" : "no answer"));
}

std::optional<std::string> StallFs::answer(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto end = unread_.find('\n');
        if (end != std::string::npos) {
            std::string line = unread_.substr(0, end);
            unread_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{answers_.get(), POLLIN, 0};
        const int ready =
            ::poll(&readable, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error(std::string("cannot wait for the FUSE file system: ") +
                                     std::strerror(errno));
        if (ready == 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t got = ::read(answers_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        unread_.append(buffer, static_cast<std::size_t>(got));
    }
}

void StallFs::unmount()
{
    if (!server_)
        return;
    // A lazy unmount ends its loop once nothing is in use on it. At the end of its input it
    // would unmount by itself too, but it may not have the right to as it is not root.
    if (!server_->wait(std::chrono::milliseconds(0))) {
        try {
            ChildProcess({"fusermount", "-u", "-z", mount_.string()}, kNoInput).wait();
        } catch (const std::runtime_error&) {
        }
    }
    commands_.reset();
    server_->wait(kStopTimeout);
    server_.reset(); // killed if it still runs
}

void StallFs::removeFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

} // namespace ambrix::test
