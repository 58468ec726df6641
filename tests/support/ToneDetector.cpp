/*
 * Measures one frequency block by block. The constructor prepares the window and its sum,
 * amplitude() filters one block with them, and envelope() repeats that over a recording. Its block
 * indices are what firstBlockAbove() searches.
 */
#include "tests/support/ToneDetector.h"

#include <cmath>
#include <numbers>

namespace ambrix::test {

ToneDetector::ToneDetector(double rate, double frequency, std::size_t block)
    : rate_(rate), frequency_(frequency), block_(block), window_(block)
{
    for (std::size_t i = 0; i < block; ++i) {
        window_[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(block - 1));
        windowSum_ += window_[i];
    }
}

double ToneDetector::amplitude(std::span<const float> samples) const
{
    const std::size_t n = std::min(samples.size(), block_);
    const double w = 2 * std::numbers::pi * frequency_ / rate_;
    const double coeff = 2 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // s1 and s2 hold the last two outputs, all the filter has to remember between samples.
        const double s = window_[i] * samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double re = s1 - s2 * std::cos(w);
    const double im = s2 * std::sin(w);
    // A sine of peak A at this frequency gives a magnitude near A * windowSum_ / 2. With a sum of
    // 1200 and A = 0.5 that is 300, and 2 * 300 / 1200 gives 0.5 back.
    return 2 * std::sqrt(re * re + im * im) / windowSum_;
}

std::vector<double> ToneDetector::envelope(std::span<const float> samples) const
{
    std::vector<double> out;
    for (std::size_t start = 0; start + block_ <= samples.size(); start += block_)
        out.push_back(amplitude(samples.subspan(start, block_)));
    return out;
}

std::optional<std::size_t> ToneDetector::firstBlockAbove(const std::vector<double>& envelope,
                                                         double level, std::size_t from) const
{
    for (std::size_t k = from; k < envelope.size(); ++k) {
        if (envelope[k] >= level)
            return k;
    }
    return std::nullopt;
}

std::size_t ToneDetector::blocks(double seconds) const
{
    // Rounds up to cover the whole time: at rate 48000 with blocks of 2400, 0.12 s is 2.4 blocks
    // and gives 3.
    return static_cast<std::size_t>(std::ceil(seconds * rate_ / static_cast<double>(block_)));
}

} // namespace ambrix::test
