#pragma once

namespace platform::linuxos {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in the
// process: otherwise the next descriptor opened (the X connection) would take the place of a
// closed stream, and whatever a library writes to stderr would go into the X protocol stream.
// Throws std::system_error if /dev/null cannot be opened where a stream is missing.
void openClosedStandardStreams();

} // namespace platform::linuxos
