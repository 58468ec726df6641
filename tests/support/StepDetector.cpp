/*
 * Turns recorded samples into positions in a SteppedTone's file. One ToneDetector per step
 * measures each whole block, loudest() picks the strongest step, and runs() joins neighbouring
 * blocks of the same step. The fileSeconds functions take that list in its order and turn a step
 * number and a block offset into a file time, giving none where no step's start can be pinned to a
 * block.
 */
#include "tests/support/StepDetector.h"

#include <cmath>

namespace ambrix::test {

StepDetector::StepDetector(const SteppedTone& tone, double rate, std::size_t block)
    : tone_(tone), rate_(rate), block_(block)
{
    // The index in detectors_ is the step number; loudest() relies on it.
    for (std::size_t k = 0; k < tone.steps; ++k)
        detectors_.emplace_back(rate, tone.frequency(k), block);
}

std::vector<StepDetector::Loudest> StepDetector::loudest(std::span<const float> samples) const
{
    std::vector<Loudest> out;
    for (std::size_t start = 0; start + block_ <= samples.size(); start += block_) {
        const auto block = samples.subspan(start, block_);
        Loudest best;
        for (std::size_t k = 0; k < detectors_.size(); ++k) {
            const double a = detectors_[k].amplitude(block);
            // A tie keeps the lower step. Pure silence gives step 0 at amplitude 0, so runs()
            // needs a level above 0 to leave silence out.
            if (a > best.amplitude)
                best = {k, a};
        }
        out.push_back(best);
    }
    return out;
}

std::vector<StepDetector::Run> StepDetector::runs(std::span<const float> samples,
                                                  double level) const
{
    std::vector<Run> out;
    const auto blocks = loudest(samples);
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        if (blocks[k].amplitude < level)
            continue;
        // The end check keeps gaps open: steps 3, 3, quiet, 3 give the runs [0, 2) and [3, 4).
        if (!out.empty() && out.back().step == blocks[k].step && out.back().end == k)
            out.back().end = k + 1;
        else
            out.push_back({blocks[k].step, k, k + 1});
    }
    return out;
}

namespace {

// A block at a step's edge holds two steps, neither of them loud enough: one such block may lie
// between the runs of consecutive steps.
bool follows(const StepDetector::Run& before, const StepDetector::Run& after)
{
    return after.step == before.step + 1 && after.begin <= before.end + 1;
}

} // namespace

std::optional<double> StepDetector::fileSecondsAt(const std::vector<Run>& runs,
                                                  std::size_t at) const
{
    std::size_t i = runs.size();
    while (i > 0 && runs[i - 1].begin > at)
        --i;
    if (i == 0)
        return std::nullopt;
    const Run& run = runs[i - 1];
    const bool fromItsStart = i == 1 ? run.step == 0 : follows(runs[i - 2], run);
    if (!fromItsStart)
        return std::nullopt;
    // With 1 s steps and 0.05 s blocks, step 3 begun at block 60 gives 3.0 + 10 * 0.05 = 3.5 s at
    // block 70.
    return tone_.stepSeconds * static_cast<double>(run.step) + seconds(at - run.begin);
}

std::optional<double> StepDetector::fileSecondsAtStart(const std::vector<Run>& runs,
                                                       std::size_t i) const
{
    if (i + 1 >= runs.size() || !follows(runs[i], runs[i + 1]))
        return std::nullopt;
    // If step 4 begins at block 80 and the run before it at block 64, that run began at 4.0 - 16 *
    // 0.05 = 3.2 s.
    return tone_.stepSeconds * static_cast<double>(runs[i + 1].step) -
           seconds(runs[i + 1].begin - runs[i].begin);
}

double StepDetector::seconds(std::size_t blocks) const
{
    return static_cast<double>(blocks * block_) / rate_;
}

std::size_t StepDetector::blocks(double seconds) const
{
    return static_cast<std::size_t>(std::llround(seconds * rate_ / static_cast<double>(block_)));
}

} // namespace ambrix::test
