/*
 * Controls a private PulseAudio server through a ServerLauncher: state changes are sent as text
 * commands, and facts such as the addresses and the log's path are asked for by name. The main
 * address is read once at construction and kept, while the side address and the log's path are
 * asked for on each call.
 */
#include "tests/support/PulseServer.h"

#include "tests/support/ServerLauncher.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace ambrix::test {

namespace {

std::vector<std::string> launcherOptions(const PulseServer::Options& options)
{
    return {"--sink", options.nullSink ? options.sinkName : std::string()};
}

} // namespace

PulseServer::PulseServer() : PulseServer(Options{}) {}

PulseServer::PulseServer(Options options)
    : launcher_(
          std::make_unique<ServerLauncher>("pulseaudio", launcherOptions(options), "PulseAudio")),
      options_(std::move(options)),
      server_(launcher_->value("server"))
{
}

PulseServer::~PulseServer() = default;

pid_t PulseServer::pid() const
{
    return launcher_->pid();
}

// Replaces any earlier value for the whole process, and the destructor does not put it back.
void PulseServer::useInThisProcess() const
{
    ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

void PulseServer::kill()
{
    launcher_->command("kill");
}

void PulseServer::stop()
{
    launcher_->command("stop");
}

void PulseServer::restart()
{
    launcher_->command("start");
}

void PulseServer::restartOnSideSocket()
{
    launcher_->command("start side");
}

void PulseServer::openSocket()
{
    launcher_->command("open-socket");
}

std::string PulseServer::sideServer() const
{
    return launcher_->value("side");
}

// Reads the file afresh on each call, so a later call can return more text.
std::string PulseServer::log() const
{
    std::ifstream in(launcher_->value("log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ambrix::test
