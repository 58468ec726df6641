/*
 * Drives the server through ServerLauncher, which supplies its pid and display name and takes the
 * command to stop it.
 */
#include "tests/support/XvfbServer.h"

#include "tests/support/ServerLauncher.h"

#include <cstdlib>

namespace ambrix::test {

XvfbServer::XvfbServer()
    : launcher_(std::make_unique<ServerLauncher>("xvfb", std::vector<std::string>{}, "Xvfb"))
{
    pid_ = launcher_->pid();
    display_ = launcher_->value("display");
}

// Defined here because the header only forward-declares ServerLauncher.
XvfbServer::~XvfbServer() = default;

void XvfbServer::exportDisplay() const
{
    ::setenv("DISPLAY", display_.c_str(), 1);
}

void XvfbServer::kill()
{
    if (pid_ <= 0)
        return;
    launcher_->command("stop");
    // Turns a second kill() into a no-op.
    pid_ = -1;
}

} // namespace ambrix::test
