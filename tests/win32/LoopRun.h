#pragma once

#include "platform/EventLoop.h"
#include "tests/support/LoopRunGuard.h"

#include <chrono>

// Runs `loop` until something quits it, or until `limit` has passed (a guard against a hang).
// True when it was quit before the guard fired.
inline bool runUntilQuit(platform::EventLoop& loop, std::chrono::milliseconds limit)
{
    return ambrix::test::runLoop(loop, limit) == ambrix::test::LoopEnd::Quit;
}

// Runs `loop` for `span`: lets whatever is due arrive, to check that something else does not.
inline void runFor(platform::EventLoop& loop, std::chrono::milliseconds span)
{
    ambrix::test::runLoop(loop, span);
}
