// The content of a file begins past the ID3v2 tags in front of it, each skipped by the size it
// states: flags that change a tag's length are read, those that do not are not.
#include "tests/decoder/DecoderSupport.h"
#include "tests/decoder/HandMadeFiles.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"

#include <gtest/gtest.h>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::sound::kNotMpegAudio;

// Two probes for where the content is found: a WAV file, which is one only where "RIFF" is
// exactly where the content begins, and two MPEG frames, which alone are audio only where they
// begin the content (see mapMpegStream). Either one found a byte off is refused.
struct Probe {
    const char* name;
    Bytes data;
    std::uint64_t frames;
};

std::vector<Probe> probes()
{
    Bytes ramp;
    for (int i = 0; i < 400; ++i)
        putLe(ramp, static_cast<std::uint16_t>(i * 97 - 20000), 2);
    const SilentFrame frame{SilentFrame::Mpeg1, 3, 0, 9};
    return {{"wav", wavFile({1, 1, 8000, 16}, ramp), 400},
            {"two frames", joined({frame, frame}), 2 * 1152}};
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(LeadingTags, EachTagIsSkippedByTheLengthItsHeaderGives)
{
    std::vector<Bytes> sixteen(16, id3v2Tag(20));
    const std::pair<const char*, Bytes> rows[] = {
        {"v2.4", id3v2Tag(300)},
        {"v2.4 unsynchronised", id3v2Tag(300, 0x80)}, // the size counts the bytes as stored
        {"v2.4 extended header", id3v2Tag(300, 0x40)}, // inside the size
        {"v2.4 experimental", id3v2Tag(300, 0x20)},
        {"v2.4 footer", id3v2Tag(300, 0x10)}, // 10 bytes more, outside the size
        {"v2.4 every flag", id3v2Tag(300, 0xF0)},
        {"v2.3 every flag", id3v2Tag(300, 0xE0, 3)},
        {"v2.2", id3v2Tag(300, 0, 2)},
        {"size 0", id3v2Tag(0)},
        {"size 1", id3v2Tag(1)},
        // Each syncsafe byte at its largest, and one more.
        {"size 127", id3v2Tag(127)},
        {"size 128", id3v2Tag(128)},
        {"size 16383", id3v2Tag(16383)},
        {"size 16384", id3v2Tag(16384)},
        {"size 2097151", id3v2Tag(2097151)},
        {"size 2097152", id3v2Tag(2097152)},
        {"two tags, the second with a footer", concat({id3v2Tag(50), id3v2Tag(70, 0x10)})},
        {"sixteen tags", concat(sixteen)},
    };
    Mp3Fixtures files;
    for (const auto& [tagName, tag] : rows) {
        for (const Probe& probe : probes()) {
            const std::string name = std::string(tagName) + ", then " + probe.name;
            SCOPED_TRACE(name);
            auto opened = openFile(files.bytes(name + ".mp3", concat({tag, probe.data})));
            ASSERT_EQ(opened.error, kMediaOk);
            EXPECT_EQ(opened.decoder->lengthFrames(), probe.frames);
            EXPECT_EQ(decodeAll(*opened.decoder).frames(), probe.frames);
        }
    }
}

TEST(LeadingTags, WhatIsNoTagIsContent)
{
    // Where the bytes are no tag, the content begins at them, not past them; a tag that claims
    // more than the file holds leaves no content.
    const std::uint8_t notSyncsafe[4] = {0, 0, 0x01, 0x80};
    const std::uint8_t largest[4] = {0x7F, 0x7F, 0x7F, 0x7F};
    Bytes badVersion = id3v2Tag(300);
    badVersion[3] = 0xFF;
    Bytes badRevision = id3v2Tag(300);
    badRevision[4] = 0xFF;
    Bytes notSyncsafeTag = id3v2Header(4, 0, notSyncsafe);
    notSyncsafeTag.resize(10 + 0x100, 0);
    std::vector<Bytes> seventeen(17, id3v2Tag(20));
    const std::pair<const char*, Bytes> rows[] = {
        {"a size byte with its top bit set", notSyncsafeTag},
        {"version 255", badVersion},
        {"revision 255", badRevision},
        {"the seventeenth tag in a row", concat(seventeen)},
        {"a tag of 256 MB", id3v2Header(4, 0, largest)},
    };
    Mp3Fixtures files;
    for (const auto& [tagName, tag] : rows) {
        for (const Probe& probe : probes()) {
            const std::string name = std::string(tagName) + ", then " + probe.name;
            EXPECT_EQ(openFile(files.bytes(name + ".mp3", concat({tag, probe.data}))).error,
                      kNotMpegAudio)
                << name;
        }
    }
}

} // namespace
} // namespace ambrix::test
