#pragma once

#include "MediaService.h"
#include "PulseMainloop.h"

struct pa_context;

namespace platform::mpeg {

// The service's connection to the sound server, shared by every device. When the server goes
// away the connection fails; the next connect() makes a new one. Every member is called with
// the mainloop locked.
class PulseContext {
public:
    explicit PulseContext(PulseMainloop& loop) : loop_(loop) {}
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // A ready connection, made anew unless the current one is ready. kNoSoundServer when
    // there is no server, or none that answers before `deadline`.
    MediaError connect(PulseClock::time_point deadline);
    pa_context* get() const { return context_; }

private:
    void drop();
    static void onState(pa_context* context, void* self);

    PulseMainloop& loop_;
    pa_context* context_ = nullptr;
};

} // namespace platform::mpeg
