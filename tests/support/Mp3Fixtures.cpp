/*
 * Makes sound files by running sox and lame as child processes, and others byte by byte, all in a
 * temporary directory that lives as long as the object. The encoded formats start from a WAV file
 * that is removed once its encoder has succeeded. Each external program goes through run(), which
 * waits for it and throws on failure, so a later step can count on the earlier one having
 * succeeded.
 */
#include "tests/support/Mp3Fixtures.h"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ambrix::test {

namespace {

// Default stream formatting keeps six significant digits and drops trailing zeros: 0.5 gives "0.5"
// and 3.0 gives "3".
std::string number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

std::vector<std::uint8_t> readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The one check at the end also catches a failed open, because the stream
// then stays in its failed state.
void writeAll(const std::filesystem::path& file, const std::vector<std::uint8_t>& data)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

std::uint64_t Mp3Fixtures::Tone::frames() const
{
    // Rounds to the nearest frame, since the product may land just below a whole number: 3 s at
    // 44100 Hz is 132300 frames.
    return static_cast<std::uint64_t>(std::llround(seconds * rate));
}

Mp3Fixtures::Mp3Fixtures()
{
    // mkdtemp writes the chosen name over the X characters, so it needs a string of our own that
    // it can modify.
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-mp3-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the fixtures");
    dir_ = templ;
}

Mp3Fixtures::~Mp3Fixtures()
{
    std::error_code ignored;
    // A test may have taken permissions away from the directory, which would stop its entries from
    // being removed. Both calls take an error code so that the destructor does not throw.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
}

void Mp3Fixtures::run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // posix_spawnp wants non-const pointers. They point into this copy, which must stay unchanged
    // until the spawn.
    std::vector<std::string> copy = argv;
    for (auto& a : copy)
        args.push_back(a.data());
    args.push_back(nullptr);
    char logTemplate[] = "/tmp/ambrix-run-XXXXXX";
    // The output goes to a file rather than a pipe, so a program that prints a lot cannot block on
    // a full pipe while we wait for it to end.
    const int log = ::mkstemp(logTemplate);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and error share one open file and so one write position: their texts follow
    // each other instead of overwriting.
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned == 0)
        ::waitpid(pid, &status, 0);
    ::close(log);
    // The log is read by name, so this has to come before the unlink.
    const std::vector<std::uint8_t> output = readAll(logTemplate);
    ::unlink(logTemplate);
    // A program ended by a signal counts as failed too: WIFEXITED is false for it.
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string line;
        for (const auto& a : argv)
            line += a + " ";
        throw std::runtime_error("failed: " + line + "\n" +
                                 std::string(output.begin(), output.end()));
    }
}

std::filesystem::path Mp3Fixtures::wav(const std::string& name, const Tone& tone)
{
    const auto file = path(name);
    // For the default tone the sound part reads "synth 3 sine 440 vol 0.5". The options before the
    // file name describe the output, as -n stands in for an input file.
    run({"sox", "-n", "-r", std::to_string(tone.rate), "-c", std::to_string(tone.channels), "-b",
         "16", file.string(), "synth", number(tone.seconds), "sine", number(tone.frequency), "vol",
         number(tone.amplitude)});
    return file;
}

std::filesystem::path Mp3Fixtures::mp3(const std::string& name, const Tone& tone,
                                       const std::vector<std::string>& lameArgs)
{
    // The intermediate file has ".wav" added to the full name, so "a.mp3" is made from "a.mp3.wav"
    // and the two never collide.
    return encode(wav(name + ".wav", tone), name, lameArgs);
}

std::filesystem::path Mp3Fixtures::steppedMp3(const std::string& name, const SteppedTone& tone,
                                              const std::vector<std::string>& lameArgs)
{
    const auto source = path(name + ".wav");
    tone.writeWav(source);
    return encode(source, name, lameArgs);
}

// Takes over `source`: it is deleted after a successful run. If lame fails, run() throws first and
// the file stays until the directory goes.
std::filesystem::path Mp3Fixtures::encode(const std::filesystem::path& source,
                                          const std::string& name,
                                          const std::vector<std::string>& lameArgs)
{
    const auto file = path(name);
    std::vector<std::string> argv{"lame", "--quiet"};
    argv.insert(argv.end(), lameArgs.begin(), lameArgs.end());
    argv.push_back(source.string());
    argv.push_back(file.string());
    run(argv);
    std::filesystem::remove(source);
    return file;
}

std::filesystem::path Mp3Fixtures::mp2(const std::string& name, const Tone& tone)
{
    const auto source = wav(name + ".wav", tone);
    const auto file = path(name);
    run({"sox", source.string(), "-t", "mp2", file.string()});
    std::filesystem::remove(source);
    return file;
}

// `channels` must be the file's own channel count and not zero, as the raw output has no header to
// tell it. A 16-bit stereo frame takes 4 bytes, so 529200 bytes are 132300 frames.
std::uint64_t Mp3Fixtures::decodedFrames(const std::filesystem::path& file, int channels)
{
    const auto raw = path("decoded.raw");
    run({"sox", file.string(), "-t", "raw", "-e", "signed", "-b", "16", raw.string()});
    const auto size = std::filesystem::file_size(raw);
    std::filesystem::remove(raw);
    return size / (2 * static_cast<std::uint64_t>(channels));
}

std::filesystem::path Mp3Fixtures::bytes(const std::string& name,
                                         const std::vector<std::uint8_t>& data)
{
    const auto file = path(name);
    writeAll(file, data);
    return file;
}

// The file grows by `size` + 20 bytes: ten for the tag header, ten for the frame header, then the
// frame's data. The owner string takes the first 12 bytes of that data.
void Mp3Fixtures::prependId3v2(const std::filesystem::path& file, std::size_t size)
{
    const std::size_t frameData = size;
    std::vector<std::uint8_t> frame{'P', 'R', 'I', 'V'};
    const std::size_t frameSize = frameData;
    // In version 2.3 a frame's size is a plain big-endian number, unlike the tag's size below:
    // 1000 is written 00 00 03 E8.
    for (int shift = 24; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(frameSize >> shift));
    frame.push_back(0);
    frame.push_back(0);
    const char owner[] = "ambrix-test";
    frame.insert(frame.end(), owner, owner + sizeof(owner)); // with its terminating zero
    // Layer III headers of 128 kbit/s at 44.1 kHz, over and over.
    while (frame.size() < 10 + frameData) {
        for (const std::uint8_t b :
             {std::uint8_t{0xFF}, std::uint8_t{0xFB}, std::uint8_t{0x90}, std::uint8_t{0x64}})
            frame.push_back(b);
    }
    // The loop adds four bytes at a time and may overshoot by up to three; this cuts the frame to
    // the size its header states.
    frame.resize(10 + frameData);

    std::vector<std::uint8_t> tag{'I', 'D', '3', 3, 0, 0};
    // The tag's size leaves out its own ten-byte header. With `size` 1000 it is 1010, or 7 * 128 +
    // 114, written 00 00 07 72.
    const std::size_t tagSize = frame.size();
    for (int shift = 21; shift >= 0; shift -= 7) // sync-safe: 7 bits a byte
        tag.push_back(static_cast<std::uint8_t>((tagSize >> shift) & 0x7F));
    tag.insert(tag.end(), frame.begin(), frame.end());
    // The audio must be in memory before writeAll() truncates the same file.
    const std::vector<std::uint8_t> audio = readAll(file);
    tag.insert(tag.end(), audio.begin(), audio.end());
    writeAll(file, tag);
}

std::vector<std::uint8_t> Mp3Fixtures::png()
{
    // A 1x1 grey picture.
    return {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 'I',  'H',
            'D',  'R',  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
            0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 'I',  'D',  'A',  'T',  0x78,
            0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xCD, 0x72, 0xB6, 0x00,
            0x00, 0x00, 0x00, 'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};
}

// The same seed gives the same bytes with any standard library, because the standard fixes the
// output of mt19937.
std::vector<std::uint8_t> Mp3Fixtures::randomBytes(std::size_t size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> data(size);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random() & 0xFF);
    return data;
}

} // namespace ambrix::test
