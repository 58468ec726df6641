#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

namespace ambrix::test {

class ServerLauncher;

// A private X server for a test: Xvfb on a display number it picks itself (-displayfd), one
// 1024 x 768 screen of 24 bits, no TCP, started by tests/support/launch_server.py. The
// constructor returns once the server accepts connections (it writes its number when ready;
// nothing sleeps) and throws std::runtime_error if it does not start. The destructor ends it
// (by its pid) and waits.
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }

    // Sets DISPLAY for this process.
    void exportDisplay() const;
    // Ends the server now (SIGTERM, as if it was shut down under the program) and waits.
    void kill();

private:
    std::unique_ptr<ServerLauncher> launcher_;
    pid_t pid_ = -1;
    std::string display_;
};

} // namespace ambrix::test
