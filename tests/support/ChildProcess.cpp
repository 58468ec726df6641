/*
 * Starts a program with posix_spawnp under a chosen environment and set of descriptors, then
 * follows it through a pidfd. The constructor builds the argument and environment arrays and the
 * file actions, which must all live until the spawn call returns. The timed wait polls the pidfd
 * and leaves the reaping to the untimed one, which stores the status. That stored status tells the
 * other methods that the pid no longer belongs to this child.
 */
#include "tests/support/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string_view>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ambrix::test {

namespace {

// Copies the entries of environ that no override names, then appends the overrides. The '=' check
// compares whole names: "AB=1" does not replace A, because the character after the A is a B.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::any_of(overrides.begin(), overrides.end(), [&](const std::string& o) {
                return o.size() > name.size() && o.compare(0, name.size(), name) == 0 &&
                       o[name.size()] == '=';
            });
        if (!replaced)
            result.emplace_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// Builds the null-terminated array that the spawn call expects. The pointers refer into the given
// strings, which must stay alive and unchanged while the array is in use.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// The file actions that give the child the asked descriptors and no other.
class FileActions {
public:
    explicit FileActions(const ChildProcess::Options& options)
    {
        posix_spawn_file_actions_init(&actions_);
        for (const auto& r : options.redirects) {
            const int flags = r.fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            posix_spawn_file_actions_addopen(&actions_, r.fd, r.path.c_str(), flags, 0600);
        }
        std::vector<int> keep = options.keep;
        std::sort(keep.begin(), keep.end());
        // Sorting lets one pass close the gaps. For keep {7, 4} it closes 3, keeps 4, closes 5 and
        // 6, keeps 7 and closes everything from 8 up. An entry below 3 would move next back and
        // get standard descriptors closed.
        int next = 3; // the lowest descriptor not yet dealt with
        for (const int fd : keep) {
            for (; next < fd; ++next)
                posix_spawn_file_actions_addclose(&actions_, next); // one not open is passed over
            posix_spawn_file_actions_adddup2(&actions_, fd, fd); // clears close-on-exec
            next = fd + 1;
        }
        posix_spawn_file_actions_addclosefrom_np(&actions_, next);
    }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

} // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    if (argv.empty())
        throw std::runtime_error("no program to start");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(options.env);
    const std::vector<char*> argp = pointers(args);
    const std::vector<char*> envp = pointers(env);
    const FileActions actions(options);
    const int error =
        ::posix_spawnp(&pid_, argp[0], actions.get(), nullptr, argp.data(), envp.data());
    // posix_spawnp returns the error number instead of setting errno.
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    // The child is not reaped before wait(), so its number cannot be taken by another.
    pidfd_ = ::pidfd_open(pid_, 0);
    if (pidfd_ < 0) {
        // Saved first, since kill and waitpid may overwrite errno. The child is ended here because
        // the destructor does not run after a throwing constructor.
        const int openError = errno;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("cannot watch " + argv[0] + ": " + std::strerror(openError));
    }
}

ChildProcess::~ChildProcess()
{
    // Without a stored status the child is unreaped, so the pid is still its own, even if it has
    // already ended.
    if (!status_) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {}
    }
    ::close(pidfd_);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit)
{
    if (status_)
        return status_;
    pollfd ended{pidfd_, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Recomputed on each pass, so an interrupted poll does not extend the limit. Rounding up
        // keeps a remainder of 0.4 ms from becoming a zero timeout that gives up early, and the
        // clamp to 0 matters because poll takes a negative timeout as no limit.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready =
            ::poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        // The process has ended, so this call reaps it without a long wait.
        if (ready > 0)
            return wait();
        if (ready == 0)
            return std::nullopt;
        if (errno != EINTR)
            throw std::runtime_error(std::string("cannot wait for a child process: ") +
                                     std::strerror(errno));
    }
}

int ChildProcess::wait()
{
    if (!status_) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR)
                throw std::runtime_error(std::string("cannot reap a child process: ") +
                                         std::strerror(errno));
        }
        status_ = status;
    }
    return *status_;
}

// After reaping, the system may give the pid to another process, so no signal is sent then.
void ChildProcess::kill(int signal)
{
    if (!status_)
        ::kill(pid_, signal);
}

} // namespace ambrix::test
