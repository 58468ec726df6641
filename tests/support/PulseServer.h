#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

namespace ambrix::test {

class ServerLauncher;

// A private PulseAudio server for one test: its own runtime, state and home directories in a
// fresh temporary directory, a native-protocol socket there, and (unless told otherwise) one
// null sink whose monitor a PulseCapture can record, started by tests/support/launch_server.py.
// Started by the constructor, which returns once the server accepts connections (throws
// std::runtime_error, with the server's log, if it does not in time); stopped by pid in the
// destructor. Works as root too.
class PulseServer {
public:
    struct Options {
        bool nullSink = true;
        std::string sinkName = "ambrix_test";
    };

    PulseServer();
    explicit PulseServer(Options options);
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // "unix:<dir>/native", as PULSE_SERVER takes it.
    const std::string& server() const { return server_; }
    std::string monitor() const { return options_.sinkName + ".monitor"; }
    // The server's pid while it runs, else -1.
    pid_t pid() const;

    // Points this process's libpulse clients (PULSE_SERVER) at this server.
    void useInThisProcess() const;
    // Kills the server at once (SIGKILL), as a crash would, and reaps it.
    void kill();
    // Asks the server to quit (SIGTERM) and reaps it; kills it if it does not go in time.
    void stop();
    // Starts a new server, gone one, on the same socket and directories; returns once it
    // accepts connections.
    void restart();
    // The same, in two steps, for a recorder that must be up before any client of the socket
    // comes back: restartOnSideSocket() starts the server with only a socket of its own
    // (sideServer()), openSocket() then opens the usual one, and returns once it accepts.
    void restartOnSideSocket();
    void openSocket();
    std::string sideServer() const;
    // The log of the server's present (or last) run.
    std::string log() const;

private:
    std::unique_ptr<ServerLauncher> launcher_;
    Options options_;
    std::string server_;
};

} // namespace ambrix::test
