// Plays one file on the media service in a process whose address space is limited, as under
// `ulimit -v`: the limit is set before anything else, then a tick a second opens the file
// until that works and plays it. Each tick prints a line: "tick <n> descriptors <count>
// <what happened>". Exits 0 if the file was opened and played, 1 otherwise.
//
//     mpeg_limited_play FILE MEGABYTES SECONDS
#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/ThreadLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: mpeg_limited_play FILE MEGABYTES SECONDS\n";
        return 2;
    }
    const rlim_t bytes = static_cast<rlim_t>(std::atol(argv[2])) * 1024 * 1024;
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 2;
    }
    const std::string file = argv[1];
    const int seconds = std::atoi(argv[3]);

    ambrix::test::ThreadLoop loop;
    platform::sound::MediaServiceMpeg service(loop);
    platform::MediaDevice device = 0;
    bool played = false;
    for (int tick = 0; tick < seconds; ++tick) {
        std::string what = "playing";
        if (device == 0) {
            const auto opened = service.open(file, false);
            device = opened.value;
            what =
                opened.ok() ? "opened" : "open: " + service.errorText(opened.error).value_or("?");
        }
        if (device != 0 && !played)
            played = service.play(device, nullptr) == platform::kMediaOk;
        std::size_t descriptors = 0;
        for ([[maybe_unused]] const auto& entry :
             std::filesystem::directory_iterator("/proc/self/fd"))
            ++descriptors;
        std::cout << "tick " << tick << " descriptors " << descriptors << ' ' << what << std::endl;
        loop.runFor(std::chrono::seconds(1));
    }
    return played ? 0 : 1;
}
