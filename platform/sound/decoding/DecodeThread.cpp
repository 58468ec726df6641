#include "platform/sound/decoding/DecodeThread.h"

#include "platform/sound/decoding/DecodeAhead.h"

#include <algorithm>
#include <utility>

namespace platform::sound {

DecodeThread::DecodeThread() : tracks_(std::make_shared<Tracks>()), worker_("ambrix-decode") {}

DecodeThread::~DecodeThread() = default;

void DecodeThread::requestRound()
{
    {
        const std::lock_guard lock(tracks_->mutex);
        if (std::exchange(tracks_->roundPending, true))
            return;
    }
    worker_.post([tracks = std::weak_ptr<Tracks>(tracks_)] {
        const auto shared = tracks.lock();
        if (!shared)
            return;
        std::vector<std::shared_ptr<DecodeAhead>> round;
        {
            const std::lock_guard lock(shared->mutex);
            shared->roundPending = false;
            round = shared->list;
        }
        for (const auto& ahead : round)
            ahead->decodeAhead();
    });
}

std::shared_ptr<DecodeAhead> DecodeThread::add(std::unique_ptr<Decoder> decoder)
{
    // The buffer asks for a round from the libpulse thread, only while its device is open:
    // devices are closed before this thread goes.
    auto ahead = std::make_shared<DecodeAhead>(std::move(decoder), [this] { requestRound(); });
    {
        const std::lock_guard lock(tracks_->mutex);
        tracks_->list.push_back(ahead);
    }
    requestRound();
    return ahead;
}

void DecodeThread::remove(std::shared_ptr<DecodeAhead> ahead)
{
    {
        const std::lock_guard lock(tracks_->mutex);
        std::erase(tracks_->list, ahead);
    }
    // The last reference goes with this task, on the decode thread.
    worker_.post([held = std::move(ahead)] {});
}

} // namespace platform::sound
