#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ambrix::test {

// A process a test starts, and ends by the destructor if it still runs (SIGKILL, then reaped).
// The program is looked up on PATH. The child gets the test's environment with `env` over it,
// its standard descriptors 0, 1 and 2 from the test unless redirected, the descriptors in `keep`
// under the same numbers, and no other descriptor.
class ChildProcess {
public:
    // A standard descriptor of the child opened on a file (O_RDONLY for 0, else
    // O_WRONLY | O_CREAT | O_TRUNC, mode 0600).
    struct Redirect {
        int fd;
        std::string path;
    };
    struct Options {
        std::vector<std::string> env; // "NAME=value", replacing the test's NAME
        std::vector<Redirect> redirects;
        std::vector<int> keep; // the test's descriptors (above 2) that the child gets
    };

    // Throws std::runtime_error when the process cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv, const Options& options = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the process to end, at most `limit`: its wait status (as waitpid gives it), or
    // none if it still runs. Once it has ended, every call gives the same status at once.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // Waits for as long as it takes.
    int wait();
    // Sends it `signal`, unless it has been reaped.
    void kill(int signal);

private:
    pid_t pid_ = -1;
    int pidfd_ = -1; // readable once the process has ended
    std::optional<int> status_;
};

} // namespace ambrix::test
