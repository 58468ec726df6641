#include "tests/support/LoopRunGuard.h"

#include "tests/support/AlarmThread.h"

#include <memory>

namespace ambrix::test {

LoopEnd runLoop(platform::EventLoop& loop, std::chrono::milliseconds limit)
{
    // Touched on the loop's thread only: by the guard's task, and here after run().
    struct Run {
        bool ended = false;
        bool limitReached = false;
    };
    auto run = std::make_shared<Run>();
    struct EndOfRun {
        Run& run;
        ~EndOfRun() { run.ended = true; }
    } endOfRun{*run};
    const AlarmThread guard(limit, [&loop, run] {
        loop.post([&loop, run] {
            if (run->ended)
                return;
            run->limitReached = true;
            loop.quit();
        });
    });
    loop.run();
    return run->limitReached ? LoopEnd::TimeLimit : LoopEnd::Quit;
}

} // namespace ambrix::test
