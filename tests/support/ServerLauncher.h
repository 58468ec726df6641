#pragma once

#include "tests/support/ChildProcess.h"

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ambrix::test {

// One private test server, started and ended by tests/support/launch_server.py (the Python
// tests' own code for it, ambrixtest/servers.py), which this runs as a child and talks to over a
// socket: the server's home, runtime folder and logs in a fresh temporary folder, gone with
// this object. The constructor returns once the server is ready; it and command() throw
// std::runtime_error, saying why in full (with the server's log), when it is not. Should the
// test die, the launcher sees its socket close and ends the server.
class ServerLauncher {
public:
    // `kind`: "xvfb", "pulseaudio" or "pipewire"; `options`, the launcher's options for it;
    // `what` names the server in failure texts.
    ServerLauncher(const std::string& kind, const std::vector<std::string>& options,
                   std::string what);
    ~ServerLauncher();
    ServerLauncher(const ServerLauncher&) = delete;
    ServerLauncher& operator=(const ServerLauncher&) = delete;

    // Sends one command ("start", "start side", "open-socket", "stop", "kill") and waits for
    // its answer, which becomes the state below.
    void command(const std::string& line);

    // The server's processes while they run (the first, or -1 when none).
    const std::vector<pid_t>& pids() const { return pids_; }
    pid_t pid() const { return pids_.empty() ? -1 : pids_.front(); }
    // A value the last answer gave ("display", "server", "side", "log"); "" when none.
    std::string value(const std::string& name) const;
    pid_t launcherPid() const { return launcher_->pid(); }
    const std::string& dir() const { return dir_; }

private:
    void readAnswer(const std::string& asked);
    [[noreturn]] void fail(const std::string& asked, const std::string& why);

    std::string what_;
    std::string dir_;
    int socket_ = -1; // ours; the launcher has the other end
    std::string pending_; // read but not yet taken
    std::vector<pid_t> pids_;
    std::map<std::string, std::string> values_;
    std::unique_ptr<ChildProcess> launcher_;
};

} // namespace ambrix::test
