/*
 * Makes the server connection and replaces it when it is no longer ready. connect() starts it and
 * waits; onState() wakes that wait at each state change, and a failed attempt is dropped so that
 * the next one starts afresh.
 */
#include "PulseContext.h"

#include "MpegErrors.h"

#include <pulse/context.h>

namespace platform::mpeg {

PulseContext::~PulseContext()
{
    drop();
}

void PulseContext::drop()
{
    if (context_ == nullptr)
        return;
    // Cleared first, since disconnecting changes the state and would call back into this object.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    // Streams still open on it keep their own reference until they are closed.
    pa_context_unref(context_);
    context_ = nullptr;
}

void PulseContext::onState(pa_context*, void* self)
{
    static_cast<PulseContext*>(self)->loop_.signal();
}

MediaError PulseContext::connect(PulseClock::time_point deadline)
{
    if (context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY)
        return kMediaOk;
    drop();
    context_ = pa_context_new(loop_.api(), "Ambrix");
    if (context_ == nullptr)
        return kOutOfResources;
    pa_context_set_state_callback(context_, onState, this);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        drop();
        return kNoSoundServer;
    }
    // Ends on ready or on failure, so a refused connection returns at once instead of using up the
    // deadline.
    const bool settled = loop_.waitUntil(deadline, [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!settled || pa_context_get_state(context_) != PA_CONTEXT_READY) {
        drop();
        return kNoSoundServer;
    }
    return kMediaOk;
}

} // namespace platform::mpeg
