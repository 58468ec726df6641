// The one place that chooses the real platform, at compile time.
#include "Platform.h"
#include "StandardStreams.h"

#if defined(_WIN32)

#include "win32/PlatformWin32.h"

namespace platform {

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<PlatformWin32>();
}

// A Windows GUI program has no standard streams to lose.
void prepareStandardStreams() {}

} // namespace platform

#else

#include "linux/PlatformLinux.h"
#include "linux/StandardStreams.h"

namespace platform {

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<linuxos::PlatformLinux>();
}

void prepareStandardStreams()
{
    linuxos::openClosedStandardStreams();
}

} // namespace platform

#endif
