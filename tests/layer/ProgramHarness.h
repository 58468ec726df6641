#pragma once

// Runs the real program, with its real stored definition, on the simulated platform, and reads
// what reached the media service and the message boxes.

#include "platform/sim/SimPlatform.h"
#include "src/AmbrixPrj.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

using platform::sim::Millis;
using Op = platform::sim::SimMediaService::Op;

inline constexpr const char* kFirst = "Soundtrack.MP3";
inline constexpr const char* kSecond = "Soundtrack1.MP3";

// Tick k of both timers falls at k seconds of virtual time: they start when the main window is
// created, at 0.
inline constexpr Millis Tick(std::int64_t k)
{
    return k * 1000;
}
// Half-way between tick k and tick k + 1: where a test acts between ticks.
inline constexpr Millis After(std::int64_t k)
{
    return k * 1000 + 500;
}

inline std::vector<std::int64_t> operator+(std::vector<std::int64_t> a,
                                           const std::vector<std::int64_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
    {
        sim.sim().addFile(kFirst, Millis{300} * 1000);
        sim.sim().addFile(kSecond, Millis{300} * 1000);
    }

    // Runs the program until its window is closed half-way after tick `lastTick`.
    int RunThrough(std::int64_t lastTick)
    {
        sim.clock().at(After(lastTick), [this] { sim.windows().at(0)->requestClose(); });
        return AmbrixPrj(sim);
    }

    // At `time`, do `action` (a focus entry, a file appearing, a box dismissed...).
    void At(Millis time, std::function<void()> action) { sim.clock().at(time, std::move(action)); }

    // The ticks on which the service saw `op` for `file` (successful ones only, if asked);
    // calls between ticks (the shutdown's) are not counted.
    std::vector<std::int64_t> TicksOf(Op op, const std::string& file, bool onlyOk = false) const
    {
        std::vector<std::int64_t> ticks;
        for (const auto& call : sim.sim().calls()) {
            if (call.op == op && call.element == file && (!onlyOk || call.result == 0) &&
                call.time % 1000 == 0)
                ticks.push_back(call.time / 1000);
        }
        return ticks;
    }

    // The files the service was asked to close between ticks, at `time`.
    std::vector<std::string> ClosedAt(Millis time) const
    {
        std::vector<std::string> files;
        for (const auto& call : sim.sim().calls()) {
            if (call.op == Op::Close && call.time == time)
                files.push_back(call.element);
        }
        return files;
    }

    // Ticks first + period * k, up to `last`.
    static std::vector<std::int64_t> Every(std::int64_t first, std::int64_t period,
                                           std::int64_t last)
    {
        std::vector<std::int64_t> ticks;
        for (std::int64_t t = first; t <= last; t += period)
            ticks.push_back(t);
        return ticks;
    }

    platform::sim::SimPlatform sim;
};

} // namespace harness
