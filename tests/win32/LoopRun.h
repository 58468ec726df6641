#pragma once

#include "EventLoop.h"

#include <chrono>

// Runs `loop` until something quits it, or until `limit` has passed (a guard against a hang).
// True when it was quit before the guard fired.
inline bool runUntilQuit(platform::EventLoop& loop, std::chrono::milliseconds limit)
{
    bool guardFired = false;
    const auto guard = loop.startTimer(limit, [&] {
        guardFired = true;
        loop.quit();
    });
    loop.run();
    return !guardFired;
}

// Runs `loop` for `span`: lets whatever is due arrive, to check that something else does not.
inline void runFor(platform::EventLoop& loop, std::chrono::milliseconds span)
{
    runUntilQuit(loop, span);
}
