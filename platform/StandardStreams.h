#pragma once

namespace platform {

// Makes sure that standard input, output and error are open (on the null device where they
// were not), before anything else opens a descriptor. The first call of main().
void prepareStandardStreams();

} // namespace platform
