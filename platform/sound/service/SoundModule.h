#pragma once

#include "platform/EventLoop.h"
#include "platform/MediaService.h"

#include <cstdint>

namespace platform::sound {

// The media service as a shared object of its own, which the program loads once its window is
// up, so that the sound libraries (libpulse and the twenty-odd it pulls in, libsndfile,
// libmpg123) cost nothing before the window does. Its entry point, looked up by name, makes a
// service that posts onto `loop`; null if it could not be made.
inline constexpr char kSoundModuleFile[] = "ambrix-sound.so";
inline constexpr char kSoundModuleEntry[] = "ambrix_sound_service";

// What crosses between the program and the module is C++: the entry point's signature, the
// classes MediaService and EventLoop with the types of their calls, and the names of
// sound/common/ that the module binds from the program. A module built against another
// version of any of these cannot be used, so the module says which version it was built
// against, and the program reads that before it calls the entry point. Raise this number with
// every change to what crosses.
inline constexpr std::uint32_t kSoundModuleInterface = 2;
inline constexpr char kSoundModuleInterfaceEntry[] = "ambrix_sound_interface";

using SoundModuleEntry = MediaService* (*)(EventLoop& loop) noexcept;
using SoundModuleInterfaceEntry = std::uint32_t (*)() noexcept;

extern "C" MediaService* ambrix_sound_service(EventLoop& loop) noexcept;
extern "C" std::uint32_t ambrix_sound_interface() noexcept;

} // namespace platform::sound
