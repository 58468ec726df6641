// Measures the media service while one track plays: the time open() takes on a 4 MB CBR file,
// CPU time of the process and of the sound server, wake-ups of every thread of the process,
// the latency the sink is configured to under the stream, and resident memory; then the same
// server figures for paplay playing the same audio as a WAV file, for comparison. Not a test:
// it prints what it measured.
//
//     mpeg_bench [SECONDS]
#include "platform/sound/service/MediaServiceMpeg.h"
#include "tests/support/Mp3Fixtures.h"
#include "tests/support/PulseServer.h"
#include "tests/support/ThreadLoop.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Finds a "name: value" line and returns all that follows the colon, leading blanks and unit
// included: "VmRSS:   5120 kB" gives "   5120 kB". A file that can't be opened and a name that
// isn't there both give an empty string.
std::string field(const std::string& file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The match must begin at column 0 and take in the colon, so "voluntary_ctxt_switches"
        // does not match inside "nonvoluntary_ctxt_switches:".
        if (line.rfind(name + ":", 0) == 0)
            return line.substr(name.size() + 1);
    }
    return "";
}

// stol skips the leading blanks and stops at the unit, so "   5120 kB" gives 5120. It throws on an
// empty string, so a missing field ends the run rather than counting as zero.
long number(const std::string& text)
{
    return std::stol(text);
}

// The task of this process named `comm`.
std::string task(const std::string& comm)
{
    // Linux cuts thread names to 15 characters, so a longer `comm` would never match.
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
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The run time of every thread of `pid`, to the nanosecond (schedstat's first field).
double serverCpuSeconds(pid_t pid)
{
    double total = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(entry.path() / "schedstat");
        double ns = 0;
        in >> ns;
        total += ns / 1e9;
    }
    return total;
}

// Voluntary and involuntary switches of every thread of `pid` ("self" for this process).
long allSwitches(const std::string& pid)
{
    long total = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/task")) {
        const std::string status = (entry.path() / "status").string();
        total += number(field(status, "voluntary_ctxt_switches")) +
                 number(field(status, "nonvoluntary_ctxt_switches"));
    }
    return total;
}

// The same, thread by thread, by the threads' names.
std::map<std::string, long> switchesByThread(pid_t pid)
{
    std::map<std::string, long> by;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const std::string status = (entry.path() / "status").string();
        by[name] += number(field(status, "voluntary_ctxt_switches")) +
                    number(field(status, "nonvoluntary_ctxt_switches"));
    }
    return by;
}

std::string rates(const std::map<std::string, long>& before,
                  const std::map<std::string, long>& after, int seconds)
{
    std::ostringstream out;
    for (const auto& [name, count] : after) {
        const auto was = before.find(name);
        out << ' ' << name << ' '
            << static_cast<double>(count - (was == before.end() ? 0 : was->second)) / seconds;
    }
    return out.str();
}

std::string command(const std::string& line)
{
    std::string out;
    if (FILE* pipe = ::popen(line.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

// "Latency: N usec, configured M usec" of the sink: M in milliseconds, what the streams on it
// have the sink run at.
double configuredSinkMillis()
{
    const std::string text = command("pactl list sinks 2>/dev/null");
    const auto at = text.find("configured ");
    return at == std::string::npos ? -1 : std::stod(text.substr(at + 11)) / 1000;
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
    std::cout << "open(), 4 MB CBR: median " << opens[opens.size() / 2] << " ms, first "
              << opens.front() << " ms .. " << opens.back()
              << " ms (7 runs; the first also connects to the server)\n";

    const auto device = service.open(file.string(), false).value;
    service.play(device, nullptr);
    loop.runFor(std::chrono::seconds(2)); // into the steady state
    // Wake-ups of the service's threads that run while a track plays: libpulse's, and (where
    // there is one) the decode thread's.
    const auto switches = [](const std::string& comm) -> long {
        const std::string t = task(comm);
        if (t.empty())
            return -1;
        return number(field(t + "/status", "voluntary_ctxt_switches")) +
               number(field(t + "/status", "nonvoluntary_ctxt_switches"));
    };
    const long pulseBefore = switches("ambrix-pulse");
    const long decodeBefore = switches("ambrix-decode");
    const double cpuBefore = processCpuSeconds();
    const long allBefore = allSwitches("self");
    const double serverBefore = serverCpuSeconds(server.pid());
    const long serverSwitchesBefore = allSwitches(std::to_string(server.pid()));
    const auto serverThreadsBefore = switchesByThread(server.pid());
    loop.runFor(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double serverCpu = serverCpuSeconds(server.pid()) - serverBefore;
    const long serverSwitches = allSwitches(std::to_string(server.pid())) - serverSwitchesBefore;
    const std::string serverThreads =
        rates(serverThreadsBefore, switchesByThread(server.pid()), seconds);
    const long pulseWakeups = switches("ambrix-pulse") - pulseBefore;
    // The loop's own thread is this one, waiting in runFor() as a program's loop waits.
    const long allWakeups = allSwitches("self") - allBefore;
    const double sinkMillis = configuredSinkMillis();
    const long rssPlaying = number(field("/proc/self/status", "VmRSS"));
    std::cout << "playing " << seconds << " s: process CPU " << cpu * 1000 << " ms ("
              << cpu * 100 / seconds << " %), sound server CPU " << serverCpu * 1000 << " ms\n"
              << "sound server: " << serverCpu * 60000 / seconds << " ms CPU an audio minute, "
              << static_cast<double>(serverSwitches) / seconds << " switches a second ("
              << serverThreads << " )\n"
              << "sink's configured latency: " << sinkMillis << " ms\n"
              << "libpulse thread wake-ups: " << pulseWakeups << " ("
              << static_cast<double>(pulseWakeups) / seconds << " a second)\n"
              << "all threads' wake-ups: " << static_cast<double>(allWakeups) / seconds
              << " a second\n";
    if (decodeBefore >= 0) {
        const long decodeWakeups = switches("ambrix-decode") - decodeBefore;
        std::cout << "decode thread wake-ups: " << decodeWakeups << " ("
                  << static_cast<double>(decodeWakeups) / seconds << " a second)\n";
    }
    std::cout << "resident: " << rssBefore << " kB before the service, " << rssPlaying
              << " kB while playing\n"
              << "position " << service.position(device).value << " ms of "
              << service.length(device).value << "\n";
    service.close(device);

    // paplay on the same server, the same audio from a WAV file.
    const auto wav = files.wav("big.wav", {440, 262, 0.3});
    const pid_t player = ::fork();
    if (player == 0) {
        ::execlp("paplay", "paplay", wav.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    loop.runFor(std::chrono::seconds(2));
    const double paBefore = serverCpuSeconds(server.pid());
    const long paSwitchesBefore = allSwitches(std::to_string(server.pid()));
    const auto paThreadsBefore = switchesByThread(server.pid());
    loop.runFor(std::chrono::seconds(seconds));
    const double paCpu = serverCpuSeconds(server.pid()) - paBefore;
    const long paSwitches = allSwitches(std::to_string(server.pid())) - paSwitchesBefore;
    const std::string paThreads = rates(paThreadsBefore, switchesByThread(server.pid()), seconds);
    const double paSink = configuredSinkMillis();
    ::kill(player, SIGTERM);
    ::waitpid(player, nullptr, 0);
    std::cout << "paplay, sound server: " << paCpu * 60000 / seconds << " ms CPU an audio minute, "
              << static_cast<double>(paSwitches) / seconds << " switches a second (" << paThreads
              << " )\n"
              << "paplay, sink's configured latency: " << paSink << " ms\n";
    return 0;
}
