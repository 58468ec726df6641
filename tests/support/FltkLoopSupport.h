#pragma once

#include "platform/EventLoop.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ambrix::test {

// Runs the loop until something quits it; the guard (LoopRunGuard.h) quits it, failing the
// test, if nothing has after `limit`.
void runGuarded(platform::EventLoop& loop,
                std::chrono::milliseconds limit = std::chrono::seconds(15));

// Runs `then` on the loop once every X event that reached the server so far has reached the
// program and FLTK has handled it (a round trip on FLTK's own connection first).
void afterXEvents(platform::EventLoop& loop, std::function<void()> then);

// Sends FLTK's pending requests and waits until the server has handled them.
void syncFltk();

// Runs programs (xdotool) on threads while the loop goes on; when one has ended and the X
// events it caused have been handled, `then(exitStatus)` runs on the loop. Joins on
// destruction.
class BackgroundPrograms {
public:
    explicit BackgroundPrograms(platform::EventLoop& loop) : loop_(loop) {}
    ~BackgroundPrograms();
    BackgroundPrograms(const BackgroundPrograms&) = delete;
    BackgroundPrograms& operator=(const BackgroundPrograms&) = delete;

    void start(std::vector<std::string> argv, std::function<void(int)> then);

private:
    platform::EventLoop& loop_;
    std::vector<std::thread> threads_;
};

// Runs a program to its end; its exit status, or -1.
int runProgram(const std::vector<std::string>& argv);

} // namespace ambrix::test
