#include "platform/sound/service/SoundModule.h"

#include "platform/sound/service/MediaServiceMpeg.h"

#include <exception>

namespace platform::sound {

// The module's only exported name: everything else in it is hidden (see CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) MediaService* ambrix_sound_service(EventLoop& loop) noexcept
{
    try {
        return new MediaServiceMpeg(loop);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace platform::sound
