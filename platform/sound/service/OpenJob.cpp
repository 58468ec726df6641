#include "platform/sound/service/OpenJob.h"

#include <utility>

namespace platform::sound {

void OpenJob::run(const std::string& element)
{
    std::unique_ptr<Decoder> made;
    const MediaError result = openDecoder(element, made);
    const std::lock_guard lock(mutex);
    done = true;
    error = result;
    if (!abandoned)
        decoder = std::move(made);
    finished.notify_all();
    // Abandoned: `made` goes here, on this thread.
}

} // namespace platform::sound
