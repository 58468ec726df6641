#pragma once

#include "platform/sound/common/WorkerThread.h"
#include "platform/sound/decoding/Decoder.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform::sound {

class DecodeAhead;

// The service's decode thread: keeps every device's DecodeAhead filled. It sleeps until a
// buffer has room for about a second more, then decodes that and sleeps again. A decoder that
// is stuck in a read holds up this thread only; a device closed meanwhile is forgotten at once,
// and its decoder released here once the read returns.
class DecodeThread {
public:
    DecodeThread();
    ~DecodeThread();
    DecodeThread(const DecodeThread&) = delete;
    DecodeThread& operator=(const DecodeThread&) = delete;

    bool started() const { return worker_.started(); }
    // A buffer for `decoder`, filled from now on.
    std::shared_ptr<DecodeAhead> add(std::unique_ptr<Decoder> decoder);
    // Stops filling it and releases it (and its decoder) on the decode thread.
    void remove(std::shared_ptr<DecodeAhead> ahead);

private:
    struct Tracks {
        std::mutex mutex;
        std::vector<std::shared_ptr<DecodeAhead>> list;
        bool roundPending = false;
    };
    void requestRound();

    std::shared_ptr<Tracks> tracks_;
    WorkerThread worker_; // last: it ends before the rest goes
};

} // namespace platform::sound
