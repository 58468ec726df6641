#pragma once

namespace platform::fltk {

// An eventfd that wakes the loop: signal() makes it readable (one write(2), safe in a signal
// handler and from any thread), drain() empties it.
class WakeupFd {
public:
    WakeupFd();
    ~WakeupFd();
    WakeupFd(const WakeupFd&) = delete;
    WakeupFd& operator=(const WakeupFd&) = delete;

    int fd() const { return fd_; }
    void signal() const noexcept;
    void drain() const noexcept;

private:
    int fd_;
};

} // namespace platform::fltk
