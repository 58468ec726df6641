#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace ambrix::test {

// Finds a sine tone in recorded sound: the Goertzel filter over Hann-windowed blocks, giving
// the tone's peak amplitude in full-scale units (a full-scale sine is 1.0). Two tones a few
// hundred hertz apart do not leak into each other measurably with blocks of 50 ms.
class ToneDetector {
public:
    ToneDetector(double rate, double frequency, std::size_t block);

    double amplitude(std::span<const float> samples) const;
    // One amplitude per whole block of `samples`, block k covering [k * block, (k+1) * block).
    std::vector<double> envelope(std::span<const float> samples) const;
    // The first block at or after `from` whose amplitude reaches `level`.
    std::optional<std::size_t> firstBlockAbove(const std::vector<double>& envelope, double level,
                                               std::size_t from = 0) const;
    std::size_t block() const { return block_; }
    double seconds(std::size_t blocks) const
    {
        return static_cast<double>(blocks * block_) / rate_;
    }
    std::size_t blocks(double seconds) const;

private:
    double rate_;
    double frequency_;
    std::size_t block_;
    std::vector<double> window_;
    double windowSum_ = 0;
};

} // namespace ambrix::test
