/*
 * Each shortfall arms one shared timer with the stored delay, then doubles that delay.
 */
#include "platform/sound/pulse/RefillPacer.h"

#include <algorithm>
#include <utility>

namespace platform::sound {

namespace {

constexpr std::chrono::microseconds kFirstRetry = std::chrono::milliseconds(20);
constexpr std::chrono::microseconds kLongestRetry = std::chrono::milliseconds(500);

} // namespace

RefillPacer::RefillPacer(pa_mainloop_api* api, std::function<void()> retry)
    : timer_(api, std::move(retry)), delay_(kFirstRetry)
{
}

void RefillPacer::filled()
{
    // An alarm already set still rings.
    delay_ = kFirstRetry;
}

void RefillPacer::fellShort()
{
    timer_.start(delay_);
    // Successive waits are 20, 40, 80, 160, 320, then 500 ms, as 640 is capped.
    delay_ = std::min(delay_ * 2, kLongestRetry);
}

} // namespace platform::sound
