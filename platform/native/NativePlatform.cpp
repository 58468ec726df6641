// The one place that chooses the real platform, at compile time: the composition root.
#include "platform/Platform.h"
#include "platform/StandardStreams.h"

#if defined(_WIN32)

#include "platform/win32/PlatformWin32.h"

namespace platform {

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<win32::PlatformWin32>();
}

// A Windows GUI program has no standard streams to lose.
void prepareStandardStreams() {}

} // namespace platform

#else

#include "platform/linux/PlatformLinux.h"
#include "platform/linux/StandardStreams.h"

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
