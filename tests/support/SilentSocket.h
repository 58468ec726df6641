#pragma once

#include <string>

namespace ambrix::test {

// A Unix socket that listens and never answers: connections are taken into its backlog and
// left there, as by a server that has hung. For PULSE_SERVER=unix:<path>.
class SilentSocket {
public:
    SilentSocket();
    ~SilentSocket();
    SilentSocket(const SilentSocket&) = delete;
    SilentSocket& operator=(const SilentSocket&) = delete;

    // "unix:<path>", as PULSE_SERVER takes it.
    std::string server() const { return "unix:" + path_; }

private:
    std::string dir_;
    std::string path_;
    int fd_ = -1;
};

} // namespace ambrix::test
