#include "platform/linux/MediaServiceModule.h"

#include "platform/linux/ExecutablePath.h"
#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/common/WorkerThread.h"
#include "platform/sound/service/SoundModule.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace platform::linuxos {

namespace {

// How long an open() waits for the module: open()'s own bound.
constexpr auto kLoadPatience = std::chrono::seconds(2);

// The module's own codes, above the service's: the module is still loading (a cold disk at
// login), or there is no thread to load it on.
enum ModuleError : MediaError {
    kSoundLibrariesLoading = 1000,
};

// Whether the module was built against the interface this program was: its entry point's
// signature, and the classes that cross, are that version's. Said on standard error if not.
bool ofThisInterface(void* module, const std::string& path)
{
    const auto versionOf = reinterpret_cast<sound::SoundModuleInterfaceEntry>(
        ::dlsym(module, sound::kSoundModuleInterfaceEntry));
    if (versionOf == nullptr) {
        std::fprintf(stderr,
                     "%s: cannot load the sound libraries: %s has no interface version, and the "
                     "program needs version %u\n",
                     program_invocation_short_name, path.c_str(), sound::kSoundModuleInterface);
        return false;
    }
    const std::uint32_t version = versionOf();
    if (version != sound::kSoundModuleInterface) {
        std::fprintf(stderr,
                     "%s: cannot load the sound libraries: %s is of interface version %u, and "
                     "the program needs version %u\n",
                     program_invocation_short_name, path.c_str(), version,
                     sound::kSoundModuleInterface);
        return false;
    }
    return true;
}

// The module where it is installed, relative to the executable; else beside it, as in the
// build tree. Loaded with all its symbols bound now, on this thread; null, after a line on
// standard error, if it is not there, cannot be loaded or is of another interface.
void* loadModule()
{
    const auto exe = executablePath();
    const std::string folder = exe ? exe->substr(0, exe->find_last_of('/')) : ".";
    for (const std::string& candidate : {folder + "/" AMBRIX_SOUND_MODULE_DIR "/", folder + "/"}) {
        const std::string path = candidate + sound::kSoundModuleFile;
        if (::access(path.c_str(), F_OK) != 0)
            continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            std::fprintf(stderr, "%s: cannot load the sound libraries: %s\n",
                         program_invocation_short_name, ::dlerror());
            return nullptr;
        }
        if (!ofThisInterface(module, path)) {
            ::dlclose(module);
            return nullptr;
        }
        return module;
    }
    std::fprintf(stderr, "%s: cannot load the sound libraries: %s is not in %s/%s or %s\n",
                 program_invocation_short_name, sound::kSoundModuleFile, folder.c_str(),
                 AMBRIX_SOUND_MODULE_DIR, folder.c_str());
    return nullptr;
}

} // namespace

MediaServiceModule::MediaServiceModule(EventLoop& loop) : loop_(loop)
{
    // One malloc arena for the whole process, set before the first thread of the service's
    // (this one's loader) allocates: see the service's own constructor.
    mallopt(M_ARENA_MAX, 1);
    startLoading();
}

MediaServiceModule::~MediaServiceModule() = default;

bool MediaServiceModule::startLoading()
{
    auto load = std::make_shared<Load>();
    auto loader = std::make_unique<sound::WorkerThread>("ambrix-load");
    if (!loader->started()) {
        // A process or thread limit: said once, and tried again by the next open.
        if (!loaderFailed_)
            std::fprintf(stderr,
                         "%s: cannot load the sound libraries: no thread could be "
                         "started to load them\n",
                         program_invocation_short_name);
        loaderFailed_ = true;
        return false;
    }
    loaderFailed_ = false;
    loader->post([load] {
        void* module = loadModule();
        auto entry = module == nullptr ? nullptr
                                       : reinterpret_cast<sound::SoundModuleEntry>(
                                             ::dlsym(module, sound::kSoundModuleEntry));
        if (module != nullptr && entry == nullptr)
            std::fprintf(stderr, "%s: cannot load the sound libraries: %s\n",
                         program_invocation_short_name, ::dlerror());
        const std::lock_guard lock(load->mutex);
        load->entry = entry;
        load->finished = true;
        load->done.notify_all();
    });
    load_ = std::move(load);
    loader_ = std::move(loader);
    return true;
}

MediaError MediaServiceModule::make(std::chrono::steady_clock::time_point deadline)
{
    if (service_)
        return kMediaOk;
    if (!load_ && !startLoading())
        return sound::kOutOfResources;
    std::unique_lock lock(load_->mutex);
    if (!load_->done.wait_until(lock, deadline, [this] { return load_->finished; }))
        return kSoundLibrariesLoading; // not missing: the next open waits again
    const auto entry = load_->entry;
    lock.unlock();
    loader_.reset(); // its work is done: the thread ends
    if (entry != nullptr)
        service_.reset(entry(loop_));
    return service_ ? kMediaOk : sound::kSoundLibrariesMissing;
}

MediaResult<MediaDevice> MediaServiceModule::open(const std::string& element, bool shareable)
{
    if (const MediaError error = make(std::chrono::steady_clock::now() + kLoadPatience))
        return {error, 0};
    if (!element.starts_with('/'))
        folder_.findAgain();
    return service_->open(element, shareable);
}

// Without a service no device was ever opened: every id is invalid.
MediaError MediaServiceModule::play(MediaDevice device, NoticeHandler notice)
{
    return service_ ? service_->play(device, std::move(notice)) : sound::kInvalidDevice;
}

MediaError MediaServiceModule::close(MediaDevice device)
{
    return service_ ? service_->close(device) : sound::kInvalidDevice;
}

MediaResult<std::uint32_t> MediaServiceModule::length(MediaDevice device)
{
    return service_ ? service_->length(device)
                    : MediaResult<std::uint32_t>{sound::kInvalidDevice, 0};
}

MediaResult<std::uint32_t> MediaServiceModule::position(MediaDevice device)
{
    return service_ ? service_->position(device)
                    : MediaResult<std::uint32_t>{sound::kInvalidDevice, 0};
}

MediaResult<MediaMode> MediaServiceModule::mode(MediaDevice device)
{
    return service_ ? service_->mode(device) : MediaResult<MediaMode>{sound::kInvalidDevice, {}};
}

MediaError MediaServiceModule::seekToStart(MediaDevice device)
{
    return service_ ? service_->seekToStart(device) : sound::kInvalidDevice;
}

std::optional<std::string> MediaServiceModule::errorText(MediaError error) const
{
    switch (error) {
    case kSoundLibrariesLoading:
        return "The program's sound libraries are still loading: the track starts once they "
               "are loaded.";
    default:
        return sound::mpegErrorText(error);
    }
}

} // namespace platform::linuxos
