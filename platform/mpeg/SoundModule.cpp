#include "platform/mpeg/SoundModule.h"

#include "platform/mpeg/MediaServiceMpeg.h"

#include <exception>

namespace platform::mpeg {

// The module's only exported name: everything else in it is hidden (see CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) MediaService* ambrix_sound_service(EventLoop& loop) noexcept
{
    try {
        return new MediaServiceMpeg(loop);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace platform::mpeg
