/*
 * Checks how opening fails: each cause must give its own error code, no device, and an answer
 * within a time limit. The causes range from bad files and names to sound servers that are absent,
 * silent or without a sink. Tests that change PULSE_SERVER encode their file first and then
 * redirect the process, so the failure comes from the server and not from the file. The last tests
 * cover calls on unknown devices and the error texts.
 */
#include "tests/mpeg/SoundTest.h"

#include "platform/sound/common/MpegErrors.h"

#include <cctype>
#include <fstream>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ambrix::test {
namespace {

using namespace platform::sound;
using platform::MediaError;
using platform::MediaService;

// Compared only after open() has returned, so it reports a slow open but does not interrupt one
// that never ends.
constexpr auto kHangGuard = std::chrono::seconds(10);

// Changes the working directory for one test.
class WorkingDirectory {
public:
    // The old directory is saved in the initializer list, before the body changes it. The working
    // directory belongs to the whole process, so an object of this class affects every relative
    // path until it is destroyed.
    explicit WorkingDirectory(const std::filesystem::path& dir)
        : saved_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirectory() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

class MpegOpenFailureTest : public SoundTest {
protected:
    void expectFails(const std::string& element, MediaError expected, const std::string& row)
    {
        const auto start = Clock::now();
        const auto opened = service_->open(element, false);
        EXPECT_EQ(opened.error, expected)
            << row << ": got \"" << service_->errorText(opened.error).value_or("?") << "\"";
        // A failed open must also return device 0, so a caller can't mistake leftover data for a
        // usable device.
        EXPECT_EQ(opened.value, 0u) << row;
        EXPECT_LT(Clock::now() - start, kHangGuard) << row;
    }
};

TEST_F(MpegOpenFailureTest, EachBadFileGivesItsOwnCode)
{
    const Mp3Fixtures::Tone tone{440, 1};
    files_.bytes("renamed-png.MP3", Mp3Fixtures::png());
    files_.bytes("empty.mp3", {});
    files_.bytes("random.mp3", Mp3Fixtures::randomBytes(256 * 1024, 7));
    // create_directory makes one level only, so "dir" has to exist before the directory with the
    // MPEG name can be made inside it.
    std::filesystem::create_directory(files_.path("dir/Soundtrack.MP3").parent_path());
    std::filesystem::create_directory(files_.path("dir/Soundtrack.MP3"));
    std::filesystem::create_directory(files_.path("fifo"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // An open that did not check the file type first would hang.
    ASSERT_EQ(::mkfifo(files_.path("fifo/Soundtrack.MP3").c_str(), 0600), 0);
    files_.mp3("playable.mp3", tone, {"--cbr", "-b", "128"});
    // Both copies hold playable MPEG audio, so their rows can fail only because of the name.
    std::filesystem::copy_file(files_.path("playable.mp3"), files_.path("playable.wav"));
    std::filesystem::copy_file(files_.path("playable.mp3"), files_.path("playable"));
    std::filesystem::create_symlink("/dev/zero", files_.path("zero.mp3"));

    struct Row {
        const char* name;
        MediaError code;
    };
    // The rows also fix which check wins: "missing.ogg" does not exist, yet the expected code is
    // the one for its extension, not kFileNotFound.
    const Row rows[] = {
        {"missing.mp3", kFileNotFound},
        {"missing-dir/x.mp3", kFileNotFound},
        {"empty.mp3", kNotMpegAudio},
        {"random.mp3", kNotMpegAudio},
        {"renamed-png.MP3", kNotMpegAudio},
        {"dir/Soundtrack.MP3", kNotRegularFile},
        {"fifo/Soundtrack.MP3", kNotRegularFile}, // and at once: nothing blocks on the FIFO
        {"zero.mp3", kNotRegularFile}, // a device, through a link
        {"playable.wav", kUnsupportedExtension},
        {"playable", kUnsupportedExtension},
        {"missing.ogg", kUnsupportedExtension},
    };
    for (const Row& row : rows)
        expectFails(files_.path(row.name).string(), row.code, row.name);
}

TEST_F(MpegOpenFailureTest, UnreadableFileIsAccessDenied)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop root from reading";
    const auto file = files_.mp3("locked.mp3", {440, 1}, {"--cbr", "-b", "128"});
    // The permissions are removed only after the encoder has written the file.
    std::filesystem::permissions(file, std::filesystem::perms::none);
    expectFails(file.string(), kAccessDenied, "unreadable");
}

// A bare name in other letter case finds a file by its content, not its extension: WAV under
// an MPEG name is played as the WAV it is. A name that only starts like it finds nothing.
TEST_F(MpegOpenFailureTest, WavContentUnderAnMpegNameOpensAsTheWavItIs)
{
    std::filesystem::copy_file(files_.wav("tone.wav", {880, 1}), files_.path("soundtrack1.mp3"));
    // The names opened below are relative, so they resolve inside the fixture's directory. As a
    // local, this object restores the old directory before the fixture is destroyed.
    WorkingDirectory cwd(files_.dir());
    const auto opened = service_->open("Soundtrack1.MP3", false);
    ASSERT_EQ(opened.error, platform::kMediaOk) << service_->errorText(opened.error).value_or("?");
    // The tone lasts one second, and a WAV length is exact, so no tolerance is needed.
    EXPECT_EQ(service_->length(opened.value).value, 1000u);
    EXPECT_EQ(service_->close(opened.value), platform::kMediaOk);
    expectFails("Soundtrack.MP3", kFileNotFound, "a shorter name");
}

TEST_F(MpegOpenFailureTest, NoSoundServerFailsInBoundedTime)
{
    const auto file = files_.mp3("a.mp3", {440, 1}, {"--cbr", "-b", "128"});
    ::setenv("PULSE_SERVER", ("unix:" + files_.path("nobody-here").string()).c_str(), 1);
    // Nothing listens at this path, so the connection itself fails, unlike the silent socket
    // below, which accepts it.
    expectFails(file.string(), kNoSoundServer, "no server");

    // A socket that takes connections and never answers: the open gives up on its own.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = files_.path("silent").string();
    // std::string::copy writes no terminator. The zeroed struct and the byte held back provide it,
    // and a path too long for sun_path would be cut short.
    path.copy(addr.sun_path, sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)), 0);
    // The kernel completes connections into the backlog without accept() being called, so the
    // client connects and then waits for a reply that never comes.
    ASSERT_EQ(::listen(fd, 4), 0);
    ::setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);
    expectFails(file.string(), kServerNotResponding, "silent server");
    ::close(fd);

    // And the service is not stuck: with a server again, an open within a few seconds plays
    // (the attempt on the silent socket is given up on by then).
    server_->useInThisProcess();
    const auto until = Clock::now() + std::chrono::seconds(8);
    // Any value but kMediaOk would do here; it makes the loop run at least once.
    platform::MediaError error = kServerNotResponding;
    while (error != platform::kMediaOk && Clock::now() < until) {
        const auto opened = service_->open(file.string(), false);
        error = opened.error;
        // Runs the loop between attempts, which spaces them 200 ms apart.
        loop_.runFor(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(error, platform::kMediaOk);
}

TEST_F(MpegOpenFailureTest, ServerWithoutSinkRefusesTheStream)
{
    const auto file = files_.mp3("a.mp3", {440, 1}, {"--cbr", "-b", "128"});
    // A second server, local to this test, takes over from the fixture's. It can be reached, so
    // the expected code is the one for a refused stream, not kNoSoundServer.
    PulseServer sinkless(PulseServer::Options{false, "none"});
    sinkless.useInThisProcess();
    expectFails(file.string(), kStreamRefused, "no sink");
}

// The service's own code for a device that is not open (the contract suite, tests/media,
// checks that every service refuses such calls).
TEST_F(MpegOpenFailureTest, CallsOnUnknownDevicesGiveInvalidDevice)
{
    // This test opens nothing, so 42 can't be a valid device.
    EXPECT_EQ(service_->play(42, nullptr), kInvalidDevice);
    EXPECT_EQ(service_->close(42), kInvalidDevice);
    EXPECT_EQ(service_->length(42).error, kInvalidDevice);
    EXPECT_EQ(service_->position(42).error, kInvalidDevice);
    EXPECT_EQ(service_->mode(42).error, kInvalidDevice);
    EXPECT_EQ(service_->seekToStart(42), kInvalidDevice);
}

TEST(MpegErrorTextTest, EveryCodeHasItsOwnSentenceAndOthersNone)
{
    ThreadLoop loop;
    platform::sound::MediaServiceMpeg service(loop);
    std::set<std::string> texts;
    // The walk relies on the codes being consecutive from kFileNotFound to kSoundLibrariesMissing.
    // A code added after the last one needs this bound and the check one past it below moved
    // along.
    for (MediaError code = kFileNotFound; code <= kSoundLibrariesMissing; ++code) {
        const auto text = service.errorText(code);
        ASSERT_TRUE(text.has_value()) << code;
        // insert() reports false in second when the text is already in the set, which means two
        // codes share a sentence.
        EXPECT_TRUE(texts.insert(*text).second) << "shared text: " << *text;
        // std::isupper is undefined for negative values other than EOF, which a plain char can
        // hold, hence the cast.
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text->front()))) << *text;
        EXPECT_EQ(text->back(), '.') << *text;
    }
    EXPECT_EQ(service.errorText(kFileNotFound), "The specified file was not found.");
    EXPECT_FALSE(service.errorText(platform::kMediaOk).has_value());
    EXPECT_FALSE(service.errorText(kSoundLibrariesMissing + 1).has_value());
    EXPECT_FALSE(service.errorText(0xFFFFFFFFu).has_value());
}

} // namespace
} // namespace ambrix::test
