/*
 * Builds a whole WAV file in memory, a 44-byte header and then interleaved 16-bit samples, and
 * writes it out in one go. The sizes in the header are computed before any sample is made, so they
 * and the sample loop must agree on frames and channels.
 */
#include "tests/support/SteppedTone.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace ambrix::test {

namespace {

// Low byte first, as WAV needs: 44100 in 4 bytes becomes 44 AC 00 00.
void put(std::vector<char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

void SteppedTone::writeWav(const std::filesystem::path& file) const
{
    const auto stepFrames = static_cast<std::size_t>(std::llround(stepSeconds * rate));
    // A whole multiple of stepFrames, so n / stepFrames below stays under `steps`.
    const std::size_t frames = stepFrames * steps;
    const auto channelCount = static_cast<std::uint32_t>(channels);
    const auto dataBytes = static_cast<std::uint32_t>(frames * channelCount * 2);
    std::vector<char> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(out, 36 + dataBytes, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(out, 16, 4);
    put(out, 1, 2); // PCM
    put(out, channelCount, 2);
    put(out, static_cast<std::uint32_t>(rate), 4);
    put(out, static_cast<std::uint32_t>(rate) * channelCount * 2, 4);
    put(out, channelCount * 2, 2);
    put(out, 16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(out, dataBytes, 4);

    double phase = 0;
    for (std::size_t n = 0; n < frames; ++n) {
        const double step = 2 * std::numbers::pi * frequency(n / stepFrames) / rate;
        // An amplitude above 1 would not fit 16 bits; 0.5 peaks at 16384.
        const auto sample =
            static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(phase)));
        for (int c = 0; c < channels; ++c)
            put(out, static_cast<std::uint16_t>(sample), 2);
        // Adding up the phase, rather than computing it from n, keeps the wave continuous when the
        // frequency changes.
        phase = std::fmod(phase + step, 2 * std::numbers::pi);
    }
    std::ofstream stream(file, std::ios::binary | std::ios::trunc);
    stream.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace ambrix::test
