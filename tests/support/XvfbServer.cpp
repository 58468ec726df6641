/*
 * Starts a private Xvfb as a child process and learns its display number through a pipe whose
 * write end the child inherits. The constructor returns only once that number has come, and throws
 * otherwise. pid_ is above 0 while there is a child to end and -1 once it has been reaped, so
 * kill() may be called by hand and again by the destructor.
 */
#include "tests/support/XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ambrix::test {

namespace {

// A bound against a hang, not a delay: Xvfb normally answers in well under a second.
constexpr int kStartTimeoutMs = 30000;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("Xvfb: " + what);
}

} // namespace

XvfbServer::XvfbServer()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "Xvfb: pipe");
    const int readEnd = fds[0];
    const int writeEnd = fds[1];
    // Xvfb inherits the write end; everything the child needs is made before fork(), which
    // leaves it only async-signal-safe calls until exec.
    ::fcntl(writeEnd, F_SETFD, 0);
    const std::string fdText = std::to_string(writeEnd);

    pid_ = ::fork();
    if (pid_ < 0) {
        // close() may change errno, so the error of fork() is kept first.
        const int error = errno;
        ::close(readEnd);
        ::close(writeEnd);
        throw std::system_error(error, std::generic_category(), "Xvfb: fork");
    }
    if (pid_ == 0) {
        // The child: silence the server's chatter.
        const int devNull = ::open("/dev/null", O_WRONLY);
        if (devNull >= 0) {
            ::dup2(devNull, STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
        }
        ::execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(writeEnd);

    // With the parent's write end closed, a child that dies gives end of file here instead of a
    // wait for the timeout. The bytes 9, 9, newline give "99", hence the display ":99".
    std::string number;
    for (;;) {
        pollfd p{readEnd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kStartTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            ::close(readEnd);
            // The destructor does not run when the constructor throws, so the child is ended and
            // reaped here.
            kill();
            fail("did not report its display number");
        }
        char c = 0;
        const ssize_t got = ::read(readEnd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    ::close(readEnd);
    if (number.empty()) {
        // Status 127 means that exec failed; -1 stands for an end by a signal.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        fail("exited before it was ready (is the xvfb package installed?), status " +
             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }
    display_ = ":" + number;
}

XvfbServer::~XvfbServer()
{
    kill();
}

void XvfbServer::exportDisplay() const
{
    ::setenv("DISPLAY", display_.c_str(), 1);
}

void XvfbServer::kill()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

} // namespace ambrix::test
