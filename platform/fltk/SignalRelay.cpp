#include "platform/fltk/SignalRelay.h"

#include <FL/Fl.H>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace platform::fltk {

namespace {

std::atomic<int> relayFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

// The watchdog: the first relayed signal sets an alarm; should the process still be there
// when it rings, the SIGALRM handler says so on stderr and ends the process. The lines are
// made beforehand, so that the handler only calls write() and _exit().
// The reason being acted on: a signal's number, kRunEnded, or 0 before the first.
constexpr int kRunEnded = -1;
std::atomic<int> endingSignal{0};
constexpr int kReasons[] = {SIGINT, SIGTERM, SIGHUP, kRunEnded};
constexpr std::size_t kReasonCount = std::size(kReasons);
char watchdogLines[kReasonCount][160];
std::size_t watchdogLengths[kReasonCount];

std::size_t indexOf(int reason)
{
    std::size_t i = 0;
    while (i < kReasonCount && kReasons[i] != reason)
        ++i;
    return i;
}

void prepareWatchdogLines()
{
    for (std::size_t i = 0; i < kReasonCount; ++i) {
        const int n =
            kReasons[i] == kRunEnded
                ? std::snprintf(
                      watchdogLines[i], sizeof watchdogLines[i],
                      "%s: did not end within %u seconds of the request to end; ending now\n",
                      program_invocation_short_name, SignalRelay::kWatchdogSeconds)
                : std::snprintf(watchdogLines[i], sizeof watchdogLines[i],
                                "%s: did not end within %u seconds of SIG%s; ending now\n",
                                program_invocation_short_name, SignalRelay::kWatchdogSeconds,
                                sigabbrev_np(kReasons[i]));
        watchdogLengths[i] =
            n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof watchdogLines[i] - 1);
    }
}

void startWatchdog(int reason)
{
    int none = 0;
    if (endingSignal.compare_exchange_strong(none, reason))
        ::alarm(SignalRelay::kWatchdogSeconds);
}

extern "C" void relaySignal(int signal)
{
    const int saved = errno;
    const int fd = relayFd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
    startWatchdog(signal);
    errno = saved;
}

extern "C" void watchdogRang(int)
{
    const int ending = endingSignal.load();
    const std::size_t i = indexOf(ending);
    if (i == kReasonCount) { // an alarm of someone else's: what it would have done without us
        ::signal(SIGALRM, SIG_DFL);
        ::raise(SIGALRM);
        return;
    }
    [[maybe_unused]] const ssize_t written =
        ::write(STDERR_FILENO, watchdogLines[i], watchdogLengths[i]);
    // A signal's end as a shell reports a process that the signal ended; a request without one
    // (the window's close) was met, late.
    ::_exit(ending == kRunEnded ? 0 : 128 + ending);
}

void install(int signal, void (*handler)(int), struct sigaction& previous)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(signal, &action, &previous) != 0)
        throw std::system_error(errno, std::generic_category(), "sigaction");
}

} // namespace

SignalRelay::SignalRelay(std::function<void()> onSignal) : onSignal_(std::move(onSignal))
{
    int expected = -1;
    if (!relayFd.compare_exchange_strong(expected, wakeup_.fd()))
        throw std::logic_error("SignalRelay: only one relay at a time");
    prepareWatchdogLines();
    endingSignal.store(0);
    try {
        install(SIGALRM, watchdogRang, previousAlrm_);
        install(SIGINT, relaySignal, previousInt_);
        install(SIGTERM, relaySignal, previousTerm_);
        install(SIGHUP, relaySignal, previousHup_);
        install(SIGPIPE, SIG_IGN, previousPipe_);
    } catch (...) {
        relayFd.store(-1);
        throw;
    }
    Fl::add_fd(wakeup_.fd(), FL_READ, onReadable, this);
}

SignalRelay::~SignalRelay()
{
    Fl::remove_fd(wakeup_.fd());
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
    ::sigaction(SIGHUP, &previousHup_, nullptr);
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previousInt_, nullptr);
    // Everything the loop serves has gone before the loop: the watchdog's work is done.
    ::alarm(0);
    ::sigaction(SIGALRM, &previousAlrm_, nullptr);
    endingSignal.store(0);
    relayFd.store(-1);
}

void SignalRelay::startWatchdogForRunEnd()
{
    startWatchdog(kRunEnded);
}

void SignalRelay::onReadable(int, void* self)
{
    auto* relay = static_cast<SignalRelay*>(self);
    relay->wakeup_.drain();
    relay->onSignal_();
}

} // namespace platform::fltk
