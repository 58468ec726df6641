#pragma once

#include <string>

namespace ambrix::bench {

// What this process has cost so far, all threads together.
struct ProcessStats {
    double cpuSeconds = 0; // user + system
    long switches = 0; // voluntary + involuntary, summed over the live threads
    long peakResidentKb = 0; // VmHWM
    long proportionalKb = 0; // Pss: shared pages counted as this process's share of them
};

ProcessStats currentStats();

// CLOCK_MONOTONIC in seconds: the clock of Python's time.monotonic().
double monotonicSeconds();

// One line "name cpu=... switches=... peak_kb=... pss_kb=... t=..." on standard output, flushed.
void report(const std::string& name, const ProcessStats& stats);

} // namespace ambrix::bench
