// A name given in any letter case finds its file, as on Windows.
#include "tests/decoder/DecoderSupport.h"
#include "tests/support/Mp3Fixtures.h"

#include "platform/sound/common/MpegErrors.h"
#include "platform/sound/decoding/NameLookup.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ambrix::test {
namespace {

using platform::sound::findIgnoringCase;

// Creates files in a scratch folder and checks which of them a name in other letter case reaches,
// first by calling findIgnoringCase and then through openFile. The lookup tests compare whole
// paths, so the expected answer holds the folders' real spelling as well as the file's. Their
// files need no audio, since only names matter there; the tests that open files write real MPEG
// data. The folder must lie on a file system that tells case apart, as several names differ in
// nothing else.
class NameLookupTest : public ::testing::Test {
protected:
    Mp3Fixtures files_;
    std::string in(const std::string& name) const { return (files_.dir() / name).string(); }
    void touch(const std::string& name) const
    {
        // An ofstream creates a file but not the folders that lead to it, so "Music/Other.mp3"
        // needs Music made first.
        std::filesystem::create_directories(std::filesystem::path(in(name)).parent_path());
        std::ofstream(in(name)) << name;
    }
};

TEST_F(NameLookupTest, FindsTheEntryThatDiffersOnlyInCase)
{
    touch("soundtrack.mp3");
    touch("Music/Other.mp3");
    // None of these three is spelled Ab.mp3, so byte order decides: 'A' is 65 and 'a' is 97, which
    // puts AB before aB and ab. AB is made second, so taking the oldest entry would give another
    // answer.
    touch("MIXED/ab.mp3");
    touch("MIXED/AB.mp3");
    touch("MIXED/aB.mp3");
    // TRACK.mp3 sorts first of these three, so the rows that expect Track.mp3 or track.mp3 show
    // that an exact spelling beats byte order, even inside a folder that was itself found by
    // folding.
    touch("exact/Track.mp3");
    touch("exact/TRACK.mp3");
    touch("exact/track.mp3");
    const std::pair<std::string, std::string> rows[] = {
        {"Soundtrack.MP3", "soundtrack.mp3"},
        {"soundtrack.mp3", "soundtrack.mp3"},
        {"music/OTHER.mp3", "Music/Other.mp3"}, // folders too
        {"mixed/Ab.mp3", "MIXED/AB.mp3"}, // several: the first in byte order
        {"exact/track.mp3", "exact/track.mp3"}, // several, one exact: the exact one
        {"EXACT/Track.mp3", "exact/Track.mp3"},
        {"nothing.mp3", "nothing.mp3"}, // no match: as given, to be not found
        {"music/none.mp3", "music/none.mp3"},
    };
    for (const auto& [asked, found] : rows)
        EXPECT_EQ(findIgnoringCase(in(asked)), in(found)) << asked;
    // Only ASCII letters fold: the lookup does not guess at other scripts.
    touch("\xc3\xa9t\xc3\xa9.mp3");
    // In UTF-8 the two accented letters differ by 32 in their second byte (0xA9 and 0x89), just as
    // ASCII letters do. The T alone would fold; the name as a whole has no match and comes back as
    // asked.
    EXPECT_EQ(findIgnoringCase(in("\xc3\x89T\xc3\x89.mp3")), in("\xc3\x89T\xc3\x89.mp3"));
}

TEST_F(NameLookupTest, EveryAsciiLetterFoldsAndNothingElse)
{
    // Each letter on its own, named in one case and asked for in the other, both ways round.
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        const char upper = static_cast<char>(lower - 'a' + 'A');
        // The digits keep the two directions apart. Without them a.mp3 and A.mp3 would both exist,
        // and each lookup would find its exact name without folding anything.
        touch(std::string("1") + lower + ".mp3");
        touch(std::string("2") + upper + ".mp3");
    }
    // The lookups wait until all the files exist, so a fold that lands on a wrong letter has a
    // wrong file to find.
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        const char upper = static_cast<char>(lower - 'a' + 'A');
        EXPECT_EQ(findIgnoringCase(in(std::string("1") + upper + ".mp3")),
                  in(std::string("1") + lower + ".mp3"))
            << upper << " did not find " << lower;
        EXPECT_EQ(findIgnoringCase(in(std::string("2") + lower + ".mp3")),
                  in(std::string("2") + upper + ".mp3"))
            << lower << " did not find " << upper;
    }
    // Characters 32 apart as letters are, that are no letters: each is its own.
    const std::pair<std::string, std::string> others[] = {
        {"@", "`"}, {"[", "{"},       {"\\", "|"},      {"]", "}"},
        {"^", "~"}, {"\xc9", "\xe9"}, {"\xd0", "\xf0"},
    };
    for (const auto& [one, other] : others) {
        // Just one name of each pair exists under each digit. Folding by flipping the bit of value
        // 32 without checking for a letter would find 3@.mp3 when asked for 3`.mp3.
        touch("3" + one + ".mp3");
        touch("4" + other + ".mp3");
        EXPECT_EQ(findIgnoringCase(in("3" + other + ".mp3")), in("3" + other + ".mp3")) << other;
        EXPECT_EQ(findIgnoringCase(in("4" + one + ".mp3")), in("4" + one + ".mp3")) << one;
    }
}

TEST_F(NameLookupTest, OnlyTheMpegExtensionsOpenInAnyCase)
{
    const auto mp3 = readBytes(files_.mp3("source.mp3", {440, 0.2}, {"--cbr", "-b", "128"}));
    // The content is the same in each row, so the name alone decides the result. A name that is
    // nothing but ".mp3" is expected to open, although std::filesystem::path reports no extension
    // for it.
    const std::pair<const char*, platform::MediaError> rows[] = {
        {"a.mp1", platform::kMediaOk},
        {"b.MP2", platform::kMediaOk},
        {"c.Mp3", platform::kMediaOk},
        {"d.mpA", platform::kMediaOk},
        {"e.x.mp3", platform::kMediaOk}, // the last dot counts
        {".mp3", platform::kMediaOk},
        {"f.mp4", platform::sound::kUnsupportedExtension},
        {"g.mp0", platform::sound::kUnsupportedExtension},
        {"h.mpb", platform::sound::kUnsupportedExtension},
        {"i.mp", platform::sound::kUnsupportedExtension},
        {"j.mp33", platform::sound::kUnsupportedExtension},
        {"k.mpeg", platform::sound::kUnsupportedExtension},
        {"l.mp3.wav", platform::sound::kUnsupportedExtension},
        {"m.mp3.", platform::sound::kUnsupportedExtension},
        {"mp3", platform::sound::kUnsupportedExtension},
        {"folder.mp3/n", platform::sound::kUnsupportedExtension}, // a folder's extension is none
    };
    for (const auto& [name, error] : rows) {
        // Needed for folder.mp3/n, the one name here with a folder of its own.
        std::filesystem::create_directories(files_.path(name).parent_path());
        files_.bytes(name, mp3);
        EXPECT_EQ(openFile(files_.path(name)).error, error) << name;
    }
}

TEST_F(NameLookupTest, TheServiceOpensTheFileByAnyCase)
{
    files_.mp3("soundtrack.mp3", {440, 0.5}, {"--cbr", "-b", "128"});
    auto opened = openFile(files_.path("Soundtrack.MP3"));
    ASSERT_EQ(opened.error, platform::kMediaOk);
    // Half a second is 22050 frames at 44.1 kHz, so this bound shows that the tone is there at
    // about its full length without fixing the exact count.
    EXPECT_GT(opened.decoder->lengthFrames(), 20000u);
    // The extension is an accepted one, so the error has to come from the lookup finding no file,
    // not from the name's ending.
    EXPECT_EQ(openFile(files_.path("Soundtrack2.MP3")).error, platform::sound::kFileNotFound);
}

} // namespace
} // namespace ambrix::test
