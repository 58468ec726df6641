#pragma once

#include "platform/sound/decoding/Decoder.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace platform::sound {

// One open's file work, run on the opener thread while the caller waits for it under a bound.
// A caller that gives up leaves it behind: the decoder it makes is then released there, on
// the opener thread, when the file system lets the work end.
struct OpenJob {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    MediaError error = kMediaOk;
    std::unique_ptr<Decoder> decoder;

    // On the opener thread.
    void run(const std::string& element);
    bool isDone()
    {
        const std::lock_guard lock(mutex);
        return done;
    }
};

} // namespace platform::sound
