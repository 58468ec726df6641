#include "SignalRelay.h"

#include <FL/Fl.H>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace platform::fltk {

namespace {

std::atomic<int> relayFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free fd");

extern "C" void relaySignal(int)
{
    const int saved = errno;
    const int fd = relayFd.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
    }
    errno = saved;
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
    try {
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
    relayFd.store(-1);
}

void SignalRelay::onReadable(int, void* self)
{
    auto* relay = static_cast<SignalRelay*>(self);
    relay->wakeup_.drain();
    relay->onSignal_();
}

} // namespace platform::fltk
