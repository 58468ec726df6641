#pragma once

#include "tests/support/SteppedTone.h"
#include "tests/support/ToneDetector.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace ambrix::test {

// Tells, from recorded sound, which step of a SteppedTone is heard in each block, and where a
// step's sounding begins and ends in the recording: where playback was in the file, when.
class StepDetector {
public:
    StepDetector(const SteppedTone& tone, double rate, std::size_t block);

    // The step that sounds loudest in a block, and how loud (peak, of full scale).
    struct Loudest {
        std::size_t step = 0;
        double amplitude = 0;
    };
    std::vector<Loudest> loudest(std::span<const float> samples) const;

    // Blocks [begin, end) in each of which `step` is the loudest and reaches the level.
    struct Run {
        std::size_t step = 0;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    // The runs in order; a block in which no step reaches `level` lies between two runs, and
    // so does a change of step. Short runs (a step's edge, a stray blip) are kept: the test
    // judges them.
    std::vector<Run> runs(std::span<const float> samples, double level) const;

    // Where in the file the sound was at block `at` of the recording, in seconds, counted from
    // the start of the run that holds it (or the last run before it): known when that run began
    // with its step, that is when it follows the run of the step before with at most a block
    // between them, or is step 0 heard first.
    std::optional<double> fileSecondsAt(const std::vector<Run>& runs, std::size_t at) const;
    // Where in the file the sound was when run `i` began, counted back from the start of the
    // step after it: known when run i + 1 is that step and follows it at once.
    std::optional<double> fileSecondsAtStart(const std::vector<Run>& runs, std::size_t i) const;

    const SteppedTone& tone() const { return tone_; }
    std::size_t block() const { return block_; }
    double seconds(std::size_t blocks) const;
    std::size_t blocks(double seconds) const;

private:
    SteppedTone tone_;
    double rate_;
    std::size_t block_;
    std::vector<ToneDetector> detectors_;
};

} // namespace ambrix::test
