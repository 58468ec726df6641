// Drives the Linux media service alone, on the sound server named by PULSE_SERVER, and prints
// what it measured, one line per figure, for bench/run.py:
//
//   ambrix_media_bench open FILE...            how long open() holds the calling thread
//   ambrix_media_bench overlap FIRST SECOND S  both tracks playing for S seconds, then both
//                                              closed for S seconds, two 1 s timers ticking
//   ambrix_media_bench close FILE ROUNDS       the moments close() is called while playing
#include "bench/media/ProcessStats.h"
#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/ThreadLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using ambrix::bench::currentStats;
using ambrix::bench::monotonicSeconds;
using ambrix::bench::report;
using std::chrono::milliseconds;

constexpr int kOpensPerFile = 5;

platform::MediaDevice openOrDie(platform::sound::MediaServiceMpeg& service, const std::string& file)
{
    const auto opened = service.open(file, false);
    if (!opened.ok()) {
        std::fprintf(stderr, "open %s: %s\n", file.c_str(),
                     service.errorText(opened.error).value_or("unknown error").c_str());
        std::exit(1);
    }
    return opened.value;
}

void playOrDie(platform::sound::MediaServiceMpeg& service, platform::MediaDevice device)
{
    if (const auto error = service.play(device, nullptr); error != platform::kMediaOk) {
        std::fprintf(stderr, "play: %s\n",
                     service.errorText(error).value_or("unknown error").c_str());
        std::exit(1);
    }
}

int opens(platform::sound::MediaServiceMpeg& service, const std::vector<std::string>& files)
{
    // The first open also connects to the sound server; the program pays that once.
    service.close(openOrDie(service, files.front()));
    for (const auto& file : files) {
        for (int i = 0; i < kOpensPerFile; ++i) {
            const double start = monotonicSeconds();
            const auto device = openOrDie(service, file);
            const double ms = (monotonicSeconds() - start) * 1000.0;
            service.close(device);
            std::printf("open file=%s ms=%.3f\n", file.c_str(), ms);
        }
    }
    return 0;
}

int overlap(ambrix::test::ThreadLoop& loop, platform::sound::MediaServiceMpeg& service,
            const std::string& first, const std::string& second, int seconds)
{
    // The program's two timers tick all the while.
    std::vector<std::unique_ptr<platform::Timer>> timers;
    for (int i = 0; i < 2; ++i)
        timers.push_back(loop.startTimer(milliseconds(1000), [] {}));
    const auto a = openOrDie(service, first);
    playOrDie(service, a);
    loop.runFor(milliseconds(2000));
    const auto b = openOrDie(service, second);
    playOrDie(service, b);
    loop.runFor(milliseconds(2000)); // past the first requests of the second stream
    report("both-start", currentStats());
    loop.runFor(milliseconds(seconds * 1000));
    report("both-end", currentStats());
    service.close(a);
    service.close(b);
    loop.runFor(milliseconds(2000));
    report("silent-start", currentStats());
    loop.runFor(milliseconds(seconds * 1000));
    report("silent-end", currentStats());
    return 0;
}

int closes(ambrix::test::ThreadLoop& loop, platform::sound::MediaServiceMpeg& service,
           const std::string& file, int rounds)
{
    for (int i = 0; i < rounds; ++i) {
        const auto device = openOrDie(service, file);
        playOrDie(service, device);
        loop.runFor(milliseconds(1500));
        const double call = monotonicSeconds();
        service.close(device);
        std::printf("close call=%.6f returned=%.6f\n", call, monotonicSeconds());
        std::fflush(stdout);
        loop.runFor(milliseconds(1000));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    ambrix::test::ThreadLoop loop;
    platform::sound::MediaServiceMpeg service(loop);
    if (args.size() >= 2 && args[0] == "open")
        return opens(service, {args.begin() + 1, args.end()});
    if (args.size() == 4 && args[0] == "overlap")
        return overlap(loop, service, args[1], args[2], std::atoi(args[3].c_str()));
    if (args.size() == 3 && args[0] == "close")
        return closes(loop, service, args[1], std::atoi(args[2].c_str()));
    std::fprintf(stderr, "usage: ambrix_media_bench open FILE... | overlap FIRST SECOND SECONDS"
                         " | close FILE ROUNDS\n");
    return 2;
}
