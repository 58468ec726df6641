// Files that Debian packages really ship under MPEG names, fetched with apt-get at test time
// (never kept in the tree): each plays as what it holds.
#include "tests/decoder/DecoderSupport.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ambrix::test {
namespace {

// Downloads Debian packages on first use, unpacks them under the build folder and plays chosen
// files from them through openFile. The emacspeak prompts are compared sample by sample with what
// sox or mpg123 makes of the same file, depending on whether it holds WAV or MPEG data. The
// videotrans file has no reference: its format, its length and its near silence are checked
// instead. Unpacked packages stay in place, so later runs over the same build folder need no
// download.
const std::filesystem::path kPackages = std::filesystem::path(AMBRIX_BINARY_DIR) / "packages";

// The package's files, unpacked once into the build folder.
std::filesystem::path unpacked(const std::string& package)
{
    const auto root = kPackages / package;
    if (!std::filesystem::exists(root / ".unpacked")) {
        std::filesystem::create_directories(root);
        Mp3Fixtures::run({"sh", "-c",
                          "cd '" + root.string() + "' && rm -f ./*.deb && apt-get download -q " +
                              package +
                              " && dpkg-deb -x ./*.deb . && rm -f ./*.deb && touch .unpacked"});
    }
    return root;
}

// A PCM WAV file, as sox reads it.
Pcm soxDecode(const std::filesystem::path& file, const std::filesystem::path& scratch,
              unsigned channels)
{
    const auto raw = scratch / "sox.raw";
    // The input type is forced to wav, since sox would otherwise go by the .mp3 ending.
    Mp3Fixtures::run(
        {"sox", "-t", "wav", file.string(), "-t", "raw", "-e", "signed", "-b", "16", raw.string()});
    const auto bytes = readBytes(raw);
    // Raw output carries no header, so the rate stays 0 and the channel count is the caller's. Two
    // bytes make one sample, in the machine's own byte order, which lets them be copied as they
    // are.
    Pcm pcm{0, channels, std::vector<std::int16_t>(bytes.size() / 2)};
    std::copy_n(bytes.data(), pcm.samples.size() * 2,
                reinterpret_cast<std::uint8_t*>(pcm.samples.data()));
    return pcm;
}

TEST(PackagedFiles, EmacspeakPromptsPlayAsWavOrMpegAsTheyAre)
{
    Mp3Fixtures scratch;
    const auto sounds = unpacked("emacspeak") / "usr/share/emacs/site-lisp/emacspeak/sounds";
    const std::pair<const char*, bool> rows[] = {
        {"prompts/launch-wm.mp3", true}, {"prompts/startup.mp3", true},
        {"prompts/unlocked.mp3", true},  {"prompts/success.mp3", false},
        {"prompts/pwd.mp3", false},      {"emacspeak.mp3", false},
    };
    for (const auto& [name, isWav] : rows) {
        SCOPED_TRACE(name);
        const auto file = sounds / name;
        ASSERT_TRUE(std::filesystem::exists(file));
        auto opened = openFile(file);
        ASSERT_EQ(opened.error, platform::kMediaOk);
        const Pcm pcm = decodeAll(*opened.decoder);
        const Pcm reference = isWav ? soxDecode(file, scratch.dir(), pcm.channels)
                                    : mpg123Reference(file, scratch.dir());
        EXPECT_EQ(pcm.frames(), opened.decoder->lengthFrames());
        ASSERT_EQ(pcm.samples.size(), reference.samples.size());
        EXPECT_LE(maxDifference(pcm, reference), isWav || pcm.rate == 44100 ? 0 : 1);
        // Two silent decodes would also agree with each other, so the loudest sample must rise
        // above 30.
        EXPECT_GT(*std::max_element(pcm.samples.begin(), pcm.samples.end()), 30) << "all silence";
    }
}

TEST(PackagedFiles, VideotransSilenceIsOneLayerIIFrame)
{
    const auto file = unpacked("videotrans") / "usr/share/videotrans/silence.mp2";
    auto opened = openFile(file);
    ASSERT_EQ(opened.error, platform::kMediaOk);
    EXPECT_EQ(opened.decoder->rate(), 48000u);
    EXPECT_EQ(opened.decoder->lengthFrames(), 1152u);
    const Pcm pcm = decodeAll(*opened.decoder);
    // This has to stop the test on a wrong count: with no samples, minmax_element would return the
    // end iterator, which must not be dereferenced below.
    ASSERT_EQ(pcm.frames(), 1152u);
    const auto [low, high] = std::minmax_element(pcm.samples.begin(), pcm.samples.end());
    // Negating a 16-bit sample gives an int, so even -32768 does not overflow. The unary plus
    // makes the other argument an int too, as std::max needs both of one type.
    EXPECT_LE(std::max(-*low, +*high), 4) << "silence decoded to sound";
}

} // namespace
} // namespace ambrix::test
