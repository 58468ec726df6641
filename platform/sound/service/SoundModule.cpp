#include "platform/sound/service/SoundModule.h"

#include "platform/sound/service/MediaServiceMpeg.h"

#include <exception>

#if defined(AMBRIX_SOUND_MODULE_MADE_REPORT)
#include <cstdio>
#endif

namespace platform::sound {

// The module's only exported names: everything else in it is hidden (see CMakeLists.txt).

#if !defined(AMBRIX_SOUND_MODULE_UNVERSIONED)
// The tests build the module as of other versions (or of none) too, and check that the program
// refuses it: AMBRIX_SOUND_MODULE_INTERFACE stands in for the version of this source.
extern "C" __attribute__((visibility("default"))) std::uint32_t ambrix_sound_interface() noexcept
{
#if defined(AMBRIX_SOUND_MODULE_INTERFACE)
    return AMBRIX_SOUND_MODULE_INTERFACE;
#else
    return kSoundModuleInterface;
#endif
}
#endif

extern "C" __attribute__((visibility("default"))) MediaService*
ambrix_sound_service(EventLoop& loop) noexcept
{
#if defined(AMBRIX_SOUND_MODULE_MADE_REPORT)
    // The tests' modules of other versions say so when the program calls them, which it never
    // may.
    std::fputs("ambrix-sound.so: the service is being made\n", stderr);
#endif
    try {
        return new MediaServiceMpeg(loop);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace platform::sound
