/*
 * Drives a private PipeWire through a ServerLauncher: the constructor starts it and asks for its
 * address, and kill() and restart() send commands to that same launcher. The address is read once,
 * so server() gives the same string after a restart.
 */
#include "tests/support/PipeWireServer.h"

#include "tests/support/ServerLauncher.h"

#include <vector>

namespace ambrix::test {

namespace {

std::vector<std::string> launcherOptions(bool sessionManager)
{
    std::vector<std::string> options{"--sink", "ambrix_test"};
    if (!sessionManager)
        options.emplace_back("--bare");
    return options;
}

} // namespace

PipeWireServer::PipeWireServer(bool sessionManager)
    : launcher_(std::make_unique<ServerLauncher>("pipewire", launcherOptions(sessionManager),
                                                 "PipeWire")),
      server_(launcher_->value("server"))
{
}

PipeWireServer::~PipeWireServer() = default;

void PipeWireServer::kill()
{
    launcher_->command("kill");
}

void PipeWireServer::restart()
{
    launcher_->command("start");
}

} // namespace ambrix::test
