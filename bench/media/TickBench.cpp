// Starts one 1000 ms timer on the FLTK desktop's event loop, as the program does, and prints how
// far each reported tick lies from start + k * 1000 ms:
//
//   ambrix_tick_bench TICKS [EVERY]   a line "tick k=... error_ms=..." every EVERY ticks and on
//                                     the last, then the loop ends
#include "bench/media/ProcessStats.h"
#include "platform/fltk/DesktopFltk.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ambrix_tick_bench TICKS [EVERY]\n");
        return 2;
    }
    const long ticks = std::atol(argv[1]);
    const long every = argc > 2 ? std::atol(argv[2]) : 60;
    try {
        platform::fltk::DesktopFltk desktop;
        auto& loop = desktop.loop();
        long count = 0;
        const double start = ambrix::bench::monotonicSeconds();
        const auto timer = loop.startTimer(std::chrono::milliseconds(1000), [&] {
            ++count;
            const double error =
                ambrix::bench::monotonicSeconds() - (start + static_cast<double>(count));
            if (count % every == 0 || count == ticks) {
                std::printf("tick k=%ld error_ms=%.3f\n", count, error * 1000.0);
                std::fflush(stdout);
            }
            if (count == ticks)
                loop.quit();
        });
        loop.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
