#pragma once

#include "platform/EventLoop.h"

#include <chrono>

namespace ambrix::test {

enum class LoopEnd {
    Quit, // something on the loop quit it
    TimeLimit, // the guard did, when the limit had passed
};

// Runs `loop` until something quits it, or until `limit` of real time has passed (a bound
// against a hang, or a span to let things arrive in). The guard is a thread of its own that
// posts the quit, not a timer of the loop, so that it cannot hide a fault of the timers (a new
// timer re-arms them). TimeLimit when the guard's quit was dispatched in this run, even behind
// another quit that had not ended it yet; a guard's quit dispatched in a later run does
// nothing. An exception from a handler leaves through here.
LoopEnd runLoop(platform::EventLoop& loop, std::chrono::milliseconds limit);

} // namespace ambrix::test
