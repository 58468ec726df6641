// Measures the media service while one track plays: the time open() takes on a 4 MB CBR file,
// CPU time of the process and of the sound server, wake-ups of the libpulse thread, and
// resident memory. Not a test: it prints what it measured.
#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/Mp3Fixtures.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ThreadLoop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string field(const std::string& file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return "";
}

long number(const std::string& text)
{
    return std::stol(text);
}

// The task of this process named `comm`.
std::string task(const std::string& comm)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        if (name == comm)
            return entry.path().string();
    }
    return "";
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double serverCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::vector<std::string> f;
    std::string word;
    while (fields >> word)
        f.push_back(word);
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    return static_cast<double>(std::stol(f[11]) + std::stol(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    ambrix::test::PulseServer server;
    server.useInThisProcess();
    ambrix::test::Mp3Fixtures files;
    // 128 kbit/s: 4 MB is about 262 seconds.
    const auto file = files.mp3("big.mp3", {440, 262, 0.3}, {"--cbr", "-b", "128"});
    std::cout << "file: " << std::filesystem::file_size(file) << " bytes\n";

    const long rssBefore = number(field("/proc/self/status", "VmRSS"));
    ambrix::test::ThreadLoop loop;
    platform::sound::MediaServiceMpeg service(loop);

    std::vector<double> opens;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        const auto opened = service.open(file.string(), false);
        opens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!opened.ok()) {
            std::cerr << "open failed: " << service.errorText(opened.error).value_or("?") << "\n";
            return 1;
        }
        service.close(opened.value);
    }
    std::sort(opens.begin(), opens.end());
    std::cout << "open(), 4 MB CBR: median " << opens[opens.size() / 2] << " ms, first " << opens.front()
              << " ms .. " << opens.back() << " ms (7 runs; the first also connects to the server)\n";

    const auto device = service.open(file.string(), false).value;
    service.play(device, nullptr);
    loop.runFor(std::chrono::seconds(2)); // into the steady state
    // Wake-ups of the service's threads that run while a track plays: libpulse's, and (where
    // there is one) the decode thread's.
    const auto switches = [](const std::string& comm) -> long {
        const std::string t = task(comm);
        if (t.empty())
            return -1;
        return number(field(t + "/status", "voluntary_ctxt_switches"))
            + number(field(t + "/status", "nonvoluntary_ctxt_switches"));
    };
    const long pulseBefore = switches("ambrix-pulse");
    const long decodeBefore = switches("ambrix-decode");
    const double cpuBefore = processCpuSeconds();
    const double serverBefore = serverCpuSeconds(server.pid());
    loop.runFor(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double serverCpu = serverCpuSeconds(server.pid()) - serverBefore;
    const long pulseWakeups = switches("ambrix-pulse") - pulseBefore;
    const long rssPlaying = number(field("/proc/self/status", "VmRSS"));
    std::cout << "playing " << seconds << " s: process CPU " << cpu * 1000 << " ms ("
              << cpu * 100 / seconds << " %), sound server CPU " << serverCpu * 1000 << " ms\n"
              << "libpulse thread wake-ups: " << pulseWakeups << " ("
              << static_cast<double>(pulseWakeups) / seconds << " a second)\n";
    if (decodeBefore >= 0) {
        const long decodeWakeups = switches("ambrix-decode") - decodeBefore;
        std::cout << "decode thread wake-ups: " << decodeWakeups << " ("
                  << static_cast<double>(decodeWakeups) / seconds << " a second)\n";
    }
    std::cout
              << "resident: " << rssBefore << " kB before the service, " << rssPlaying
              << " kB while playing\n"
              << "position " << service.position(device).value << " ms of " << service.length(device).value << "\n";
    service.close(device);
    return 0;
}
