/*
 * Helps tests drive an event loop together with external programs that cause X events. A program
 * runs on a background thread, and its exit status returns to the loop through post(), then passes
 * through afterXEvents() so that the callback sees the effects of those events.
 */
#include "tests/support/FltkLoopSupport.h"

#include "tests/support/LoopRunGuard.h"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H> // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <cerrno>
#include <thread>
#include <utility>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ambrix::test {

void runGuarded(platform::EventLoop& loop, std::chrono::milliseconds limit)
{
    if (runLoop(loop, limit) == LoopEnd::TimeLimit)
        ADD_FAILURE() << "the loop was not quit in time";
}

void syncFltk()
{
    // False keeps the events already queued; True would discard them.
    XSync(fl_display, False);
}

void afterXEvents(platform::EventLoop& loop, std::function<void()> then)
{
    loop.post([&loop, then = std::move(then)]() mutable {
        // The replies come after every event sent before them; FLTK handles those queued
        // events before it looks at the posted tasks again.
        syncFltk();
        loop.post(std::move(then));
    });
}

int runProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // An end by a signal has no exit status and also gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A joinable std::thread that is destroyed ends the whole program, so each one is joined, which
// waits for its program to finish.
BackgroundPrograms::~BackgroundPrograms()
{
    for (auto& t : threads_)
        t.join();
}

void BackgroundPrograms::start(std::vector<std::string> argv, std::function<void(int)> then)
{
    threads_.emplace_back([this, argv = std::move(argv), then = std::move(then)]() mutable {
        const int status = runProgram(argv);
        // The task uses this object on the loop's thread, so the object must still exist when the
        // loop gets to it.
        loop_.post([this, status, then = std::move(then)]() mutable {
            afterXEvents(loop_, [status, then = std::move(then)] { then(status); });
        });
    });
}

} // namespace ambrix::test
