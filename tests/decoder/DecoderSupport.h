#pragma once

#include "platform/sound/decoding/Decoder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ambrix::test {

// Decoded sound: interleaved 16-bit samples in their format.
struct Pcm {
    std::uint32_t rate = 0;
    unsigned channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
    // One channel, as full-scale floats, over the frames [from, to).
    std::vector<float> channel(unsigned index, std::size_t from, std::size_t to) const;
};

// Opens `file` as the media service does; the error it gives, and the decoder when it opens.
struct Opened {
    platform::MediaError error = platform::kMediaOk;
    std::unique_ptr<platform::sound::Decoder> decoder;
};
Opened openFile(const std::filesystem::path& file);

// Everything the decoder gives from where it is to its end, in reads of `chunk` bytes; checks
// on the way that every read holds whole frames and that the decoder ends.
Pcm decodeAll(platform::sound::Decoder& decoder, std::size_t chunk = 16384);

// What mpg123 itself (the program) makes of a file: `mpg123 -w`, read back.
Pcm mpg123Reference(const std::filesystem::path& file, const std::filesystem::path& scratch);

// The largest difference between two sample sequences of the same size.
int maxDifference(const Pcm& a, const Pcm& b);

// The tone's amplitude in one channel over [from, to) seconds.
double toneAmplitude(const Pcm& pcm, double frequency, double from, double to,
                     unsigned channel = 0);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& data);

} // namespace ambrix::test
