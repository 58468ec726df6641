#pragma once

namespace platform {
class Platform;
}

// The program: brings the application up on `platform`, creates the main window from its
// stored definition and runs until the window is closed. Returns the exit status.
int AmbrixPrj(platform::Platform& platform);
