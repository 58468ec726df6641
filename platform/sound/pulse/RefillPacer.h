#pragma once

#include "platform/sound/pulse/PulseTimer.h"

#include <chrono>
#include <functional>

struct pa_mainloop_api;

namespace platform::sound {

// When a request of the server found too little decoded, the rest follows on retries: soon at
// first, then more slowly each time one falls short again, for a decoder that waits on a file
// system that does not answer. A request filled in full sets the pace back to soon.
// Every member is called with the mainloop locked; `retry` runs on the event thread.
class RefillPacer {
public:
    RefillPacer(pa_mainloop_api* api, std::function<void()> retry);

    // The request was filled in full.
    void filled();
    // It fell short: the retry is due after the current delay, and the next one later still.
    void fellShort();
    void stop() { timer_.stop(); }

private:
    PulseTimer timer_;
    std::chrono::microseconds delay_;
};

} // namespace platform::sound
