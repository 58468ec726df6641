/*
 * Gathers the process's running totals from getrusage and text files under /proc/self and prints
 * them beside a monotonic time, so the CPU cost of a stretch is the difference between two printed
 * lines.
 */
#include "bench/media/ProcessStats.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace ambrix::bench {
namespace {

long statusField(const std::filesystem::path& file, const std::string& name)
{
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon ends the match, so Pss does not take Pss_Anon; stol skips the blanks after it
        // and stops before a unit such as kB.
        if (line.rfind(name + ":", 0) == 0)
            return std::stol(line.substr(name.size() + 1));
    }
    // A file that cannot be opened, such as that of a thread just ended, also gives 0.
    return 0;
}

} // namespace

ProcessStats currentStats()
{
    ProcessStats stats;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    stats.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // /proc/self/status counts the main thread's switches alone, hence the walk over the tasks; an
    // ended thread's count drops out of the sum.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        const auto status = entry.path() / "status";
        stats.switches += statusField(status, "voluntary_ctxt_switches") +
                          statusField(status, "nonvoluntary_ctxt_switches");
    }
    stats.peakResidentKb = statusField("/proc/self/status", "VmHWM");
    stats.proportionalKb = statusField("/proc/self/smaps_rollup", "Pss");
    return stats;
}

double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void report(const std::string& name, const ProcessStats& stats)
{
    std::printf("%s cpu=%.6f switches=%ld peak_kb=%ld pss_kb=%ld t=%.6f\n", name.c_str(),
                stats.cpuSeconds, stats.switches, stats.peakResidentKb, stats.proportionalKb,
                monotonicSeconds());
    std::fflush(stdout);
}

} // namespace ambrix::bench
