#pragma once

#include "platform/EventLoop.h"
#include "platform/MediaService.h"

namespace platform::sound {

// The media service as a shared object of its own, which the program loads once its window is
// up, so that the sound libraries (libpulse and the twenty-odd it pulls in, libsndfile,
// libmpg123) cost nothing before the window does. Its one entry point, looked up by name,
// makes a service that posts onto `loop`; null if it could not be made.
inline constexpr char kSoundModuleFile[] = "ambrix-sound.so";
inline constexpr char kSoundModuleEntry[] = "ambrix_sound_service";

using SoundModuleEntry = MediaService* (*)(EventLoop& loop) noexcept;

extern "C" MediaService* ambrix_sound_service(EventLoop& loop) noexcept;

} // namespace platform::sound
