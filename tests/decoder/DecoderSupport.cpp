#include "tests/decoder/DecoderSupport.h"

#include "tests/support/Mp3Fixtures.h"
#include "tests/support/ToneDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ambrix::test {

std::vector<float> Pcm::channel(unsigned index, std::size_t from, std::size_t to) const
{
    std::vector<float> out;
    to = std::min(to, frames());
    for (std::size_t frame = from; frame < to; ++frame)
        out.push_back(static_cast<float>(samples[frame * channels + index]) / 32768.0f);
    return out;
}

Opened openFile(const std::filesystem::path& file)
{
    Opened opened;
    opened.error = platform::sound::openDecoder(file.string(), opened.decoder);
    return opened;
}

Pcm decodeAll(platform::sound::Decoder& decoder, std::size_t chunk)
{
    Pcm pcm{decoder.rate(), decoder.channels(), {}};
    std::vector<std::uint8_t> buffer(chunk);
    // No file here decodes to more than this: a decoder that goes on is stuck.
    const std::size_t limit = (decoder.lengthFrames() + 1) * decoder.frameBytes();
    std::size_t total = 0;
    while (const std::size_t n = decoder.read(buffer.data(), buffer.size())) {
        EXPECT_EQ(n % decoder.frameBytes(), 0u) << "a read ended inside a sample frame";
        total += n;
        if (total > limit) {
            ADD_FAILURE() << "decoded past the length measured at open";
            break;
        }
        const std::size_t at = pcm.samples.size();
        pcm.samples.resize(at + n / 2);
        std::memcpy(pcm.samples.data() + at, buffer.data(), n / 2 * 2);
    }
    EXPECT_TRUE(decoder.atEnd());
    return pcm;
}

namespace {

std::uint32_t le32(const std::vector<std::uint8_t>& d, std::size_t at)
{
    std::uint32_t value = 0;
    // Goes from the highest byte down: 44 AC 00 00 gives 0xAC44, which is 44100.
    for (std::size_t i = 4; i-- > 0;)
        value = value << 8 | d[at + i];
    return value;
}

} // namespace

Pcm mpg123Reference(const std::filesystem::path& file, const std::filesystem::path& scratch)
{
    const auto wav = scratch / (file.filename().string() + ".ref.wav");
    Mp3Fixtures::run({"mpg123", "-q", "-w", wav.string(), file.string()});
    const auto data = readBytes(wav);
    std::filesystem::remove(wav);
    Pcm pcm;
    // The canonical chunks mpg123 writes: "fmt " then "data".
    for (std::size_t at = 12; at + 8 <= data.size();) {
        const std::uint32_t size = le32(data, at + 4);
        if (std::memcmp(&data[at], "fmt ", 4) == 0) {
            // The chunk's body starts at at + 8 with a two-byte format tag, which puts the channel
            // count at at + 10 and the rate at at + 12.
            pcm.channels = data[at + 10];
            pcm.rate = le32(data, at + 12);
        } else if (std::memcmp(&data[at], "data", 4) == 0) {
            const std::size_t bytes = std::min<std::size_t>(size, data.size() - at - 8);
            pcm.samples.resize(bytes / 2);
            std::memcpy(pcm.samples.data(), &data[at + 8], bytes / 2 * 2);
            break;
        }
        // Chunks start on even offsets: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    // An absent or empty WAV ends here too, as readBytes then gives no bytes and the loop is not
    // entered.
    if (pcm.channels == 0)
        throw std::runtime_error("mpg123 wrote no WAV file for " + file.string());
    return pcm;
}

int maxDifference(const Pcm& a, const Pcm& b)
{
    int most = 0;
    // Only the common length is compared, so a difference in length has to be checked apart. The
    // subtraction is done in int, where even -32768 - 32767 fits.
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        most = std::max(most, std::abs(a.samples[i] - b.samples[i]));
    return most;
}

double toneAmplitude(const Pcm& pcm, double frequency, double from, double to, unsigned channel)
{
    const auto begin = static_cast<std::size_t>(from * pcm.rate);
    const auto end = static_cast<std::size_t>(to * pcm.rate);
    const auto samples = pcm.channel(channel, begin, end);
    // Sized from the samples that came back, as channel() cuts a range that passes the end.
    const ToneDetector detector(pcm.rate, frequency, samples.size());
    return detector.amplitude(samples);
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace ambrix::test
