#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ambrix::test {

// A private PipeWire for one test: a D-Bus session bus, pipewire, its session manager
// (wireplumber) and its pulse service (pipewire-pulse), all in a fresh runtime directory, with
// one null sink ("ambrix_test") made by pipewire's own configuration, so that it is there from
// the start. Started by the constructor, which returns once the pulse service answers with the
// sink (throws std::runtime_error if that does not happen in time); stopped by pid in the
// destructor.
class PipeWireServer {
public:
    // Without a session manager nothing links a stream to the sink: the pulse service takes
    // streams that never play.
    explicit PipeWireServer(bool sessionManager = true);
    ~PipeWireServer();
    PipeWireServer(const PipeWireServer&) = delete;
    PipeWireServer& operator=(const PipeWireServer&) = delete;

    // "unix:<runtime>/pulse/native", as PULSE_SERVER takes it.
    const std::string& server() const { return server_; }
    std::string monitor() const { return "ambrix_test.monitor"; }

    // Kills pipewire, wireplumber and pipewire-pulse at once (SIGKILL), as a crash would.
    void kill();
    // Starts them again on the same runtime directory; returns once the sink answers.
    void restart();

private:
    void start();
    void waitUntilReady();
    pid_t spawn(const std::vector<std::string>& args, const std::string& log);

    std::string dir_;
    std::string server_;
    bool sessionManager_;
    pid_t bus_ = -1;
    std::vector<pid_t> daemons_;
};

} // namespace ambrix::test
