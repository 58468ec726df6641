#pragma once

#include "tests/support/SteppedTone.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ambrix::test {

// Sound files made for a test in a temporary directory of their own (removed with it): sine
// tones synthesised by sox and encoded by lame (MPEG layer III) or by sox's twolame (layer II),
// and files that are not MPEG audio at all.
class Mp3Fixtures {
public:
    struct Tone {
        double frequency = 440;
        double seconds = 3;
        double amplitude = 0.5; // peak, of full scale
        int rate = 44100;
        int channels = 2;
        // Sample frames of the tone: what an exact length must come to.
        std::uint64_t frames() const;
    };

    Mp3Fixtures();
    ~Mp3Fixtures();
    Mp3Fixtures(const Mp3Fixtures&) = delete;
    Mp3Fixtures& operator=(const Mp3Fixtures&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

    // A 16-bit WAV file of the tone.
    std::filesystem::path wav(const std::string& name, const Tone& tone);
    // The tone encoded by lame with `lameArgs` (e.g. {"--cbr", "-b", "128"}, {"-V", "4"}, or
    // {"-V", "4", "-t"} for VBR without the Xing/Info header).
    std::filesystem::path mp3(const std::string& name, const Tone& tone,
                              const std::vector<std::string>& lameArgs);
    // A tone whose pitch steps (SteppedTone.h), encoded the same way.
    std::filesystem::path steppedMp3(const std::string& name, const SteppedTone& tone,
                                     const std::vector<std::string>& lameArgs);
    // The tone as MPEG layer II (sox with twolame), at sox's default bit rate.
    std::filesystem::path mp2(const std::string& name, const Tone& tone);
    std::filesystem::path bytes(const std::string& name, const std::vector<std::uint8_t>& data);

    // Puts an ID3v2.3 tag of about `size` bytes in front of the file: one private frame whose
    // data is full of byte pairs that look like MPEG frame headers, so that only a parser that
    // skips the tag by its size gets the length right.
    static void prependId3v2(const std::filesystem::path& file, std::size_t size);
    // A minimal PNG picture (signature, IHDR, IDAT, IEND).
    static std::vector<std::uint8_t> png();
    static std::vector<std::uint8_t> randomBytes(std::size_t size, std::uint32_t seed);

    // The sample frames another decoder (sox, through libmad) makes of a file.
    std::uint64_t decodedFrames(const std::filesystem::path& file, int channels);

    // Runs a program (no shell); throws std::runtime_error with its output if it fails.
    static void run(const std::vector<std::string>& argv);

private:
    std::filesystem::path encode(const std::filesystem::path& source, const std::string& name,
                                 const std::vector<std::string>& lameArgs);

    std::filesystem::path dir_;
};

} // namespace ambrix::test
