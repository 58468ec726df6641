#pragma once

#include <cstddef>
#include <filesystem>

namespace ambrix::test {

// A sine whose pitch steps through distinct frequencies, one step every `stepSeconds`: which
// step is heard tells where in the file playback is (StepDetector.h). Step k sounds at
// lowest + k * spacing; the phase runs on across a step, so a step's start is no click.
struct SteppedTone {
    std::size_t steps = 10;
    double stepSeconds = 1.0;
    double lowest = 500; // Hz, step 0
    double spacing = 100; // Hz from one step to the next
    double amplitude = 0.5; // peak, of full scale
    int rate = 44100;
    int channels = 2;

    double frequency(std::size_t step) const
    {
        return lowest + spacing * static_cast<double>(step);
    }
    double seconds() const { return stepSeconds * static_cast<double>(steps); }
    // Writes the tone as a 16-bit WAV file.
    void writeWav(const std::filesystem::path& file) const;
};

} // namespace ambrix::test
