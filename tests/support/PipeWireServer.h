#pragma once

#include <memory>
#include <string>

namespace ambrix::test {

class ServerLauncher;

// A private PipeWire for one test: pipewire, its pulse service (pipewire-pulse) and its session
// manager (wireplumber, on a D-Bus session bus of its own), all in a fresh runtime directory,
// with one null sink ("ambrix_test") made by pipewire's configuration, so that it is there from
// the start; started by tests/support/launch_server.py. Started by the constructor, which
// returns once the pulse service answers and the session manager has made the sink the default
// (throws std::runtime_error, saying which did not happen in time, with the logs); stopped by
// pid in the destructor.
class PipeWireServer {
public:
    // Without a session manager nothing links a stream to the sink: the pulse service takes
    // streams that never play.
    explicit PipeWireServer(bool sessionManager = true);
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // "unix:<runtime>/native", as PULSE_SERVER takes it.
    const std::string& server() const { return server_; }
    std::string monitor() const { return "ambrix_test.monitor"; }

    // Kills pipewire, wireplumber and pipewire-pulse at once (SIGKILL), as a crash would.
    void kill();
    // Starts them again on the same runtime directory; returns once they are ready as above.
    void restart();

private:
    std::unique_ptr<ServerLauncher> launcher_;
    std::string server_;
};

} // namespace ambrix::test
