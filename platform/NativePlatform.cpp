// The one place that chooses the real backend, at compile time.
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

#include "embedded/ResourcesEmbedded.h"
#include "fltk/DesktopFltk.h"
#include "fltk/StandardStreams.h"
#include "mpeg/MediaServiceMpeg.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace platform {
namespace {

// Linux: the FLTK desktop, the libmpg123 and PulseAudio media service, and the resources the
// build compiled in.
class PlatformLinux final : public Platform {
public:
    EventLoop& loop() override { return desktop_.loop(); }
    MessageBoxService& messageBoxes() override { return desktop_.messageBoxes(); }
    MediaService& media() override { return media_; }
    const Resources& resources() const override { return resources_; }

    std::unique_ptr<Window> createWindow(const WindowSpec& params, WindowEvents& events) override
    {
        return desktop_.createWindow(params, events);
    }

    std::string moduleFileName() const override
    {
        char path[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
        if (n <= 0)
            return "AmbrixPrj";
        const std::string full(path, static_cast<std::size_t>(n));
        return full.substr(full.find_last_of('/') + 1);
    }

    void reportFatal(std::string_view message) override
    {
        std::fprintf(stderr, "%s: %.*s\n", moduleFileName().c_str(),
                     static_cast<int>(message.size()), message.data());
    }

private:
    DesktopFltk desktop_; // first: the media service posts its notices onto its loop
    MediaServiceMpeg media_{desktop_.loop()};
    ResourcesEmbedded resources_;
};

} // namespace

std::unique_ptr<Platform> createNativePlatform()
{
    return std::make_unique<PlatformLinux>();
}

void prepareStandardStreams()
{
    fltk::openClosedStandardStreams();
}

} // namespace platform

#endif
