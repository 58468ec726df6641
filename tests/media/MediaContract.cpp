// What every media service keeps (platform/MediaService.h): devices opened by bare name at
// their start, exact lengths, error codes with texts, plays that return at once and end with
// one notice on the loop, close and seekToStart that stop a play and settle its notice, ids
// that are never reused, and a service that takes its devices with it. On the simulation times
// are virtual and exact; on the real services they carry the fixture's slack.
#include "tests/media/MediaContract.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaDevice;
using platform::MediaError;
using platform::MediaMode;
using platform::MediaNotice;
using platform::MediaService;

// The guard for a run that waits for a notice: the medium's length and a margin for a loaded
// machine and for Wine.
std::chrono::milliseconds limitFor(const Medium& medium)
{
    return std::chrono::milliseconds(medium.length) + 15s;
}

// Notices as they came, each with the time and the play it belongs to.
struct NoticeLog {
    struct Entry {
        int play;
        MediaNotice notice;
        double at;
    };

    MediaFixture& fx;
    std::vector<Entry> got;

    MediaService::NoticeHandler handler(int play)
    {
        return [this, play](MediaNotice notice) { got.push_back({play, notice, fx.now()}); };
    }
    std::vector<std::pair<int, MediaNotice>> seen() const
    {
        std::vector<std::pair<int, MediaNotice>> out;
        for (const Entry& e : got)
            out.emplace_back(e.play, e.notice);
        return out;
    }
};

MediaDevice openOk(MediaService& service, const std::string& element)
{
    const auto opened = service.open(element, false);
    EXPECT_EQ(opened.error, kMediaOk)
        << element << ": " << service.errorText(opened.error).value_or("(no text)");
    EXPECT_NE(opened.value, 0u) << element;
    return opened.value;
}

// An error the service gave, with the text it has for it.
void expectTextedError(const MediaService& service, MediaError error, const std::string& what)
{
    EXPECT_NE(error, kMediaOk) << what;
    const std::optional<std::string> text = service.errorText(error);
    ASSERT_TRUE(text.has_value()) << what << ": code " << error << " has no text";
    EXPECT_FALSE(text->empty()) << what << ": code " << error;
}

std::string upperCase(std::string name)
{
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

// Shareable or not, by the name as it is and in other letter case: the device is at the
// start of the medium, stopped, and knows its exact length.
TEST_P(MediaContract, OpensByBareNameAtTheStartAndKnowsTheLength)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    for (const Medium& medium : {fx.shortMedium(), fx.longMedium()}) {
        for (const std::string& name : {medium.name, upperCase(medium.name)}) {
            for (const bool shareable : {false, true}) {
                const std::string row = name + (shareable ? ", shareable" : ", not shareable");
                const auto opened = media.open(name, shareable);
                ASSERT_EQ(opened.error, kMediaOk)
                    << row << ": " << media.errorText(opened.error).value_or("(no text)");
                const MediaDevice device = opened.value;
                EXPECT_NE(device, 0u) << row;
                const auto length = media.length(device);
                ASSERT_EQ(length.error, kMediaOk) << row;
                EXPECT_NEAR(static_cast<double>(length.value), medium.length, fx.lengthSlack())
                    << row;
                const auto position = media.position(device);
                EXPECT_EQ(position.error, kMediaOk) << row;
                EXPECT_EQ(position.value, 0u) << row;
                const auto mode = media.mode(device);
                EXPECT_EQ(mode.error, kMediaOk) << row;
                EXPECT_EQ(mode.value, MediaMode::Stopped) << row;
                EXPECT_EQ(media.close(device), kMediaOk) << row;
            }
        }
    }
}

TEST_P(MediaContract, AnElementThatCannotBeOpenedFailsWithNoDeviceAndATextedCode)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    for (const std::string& element :
         {std::string("missing.mp3"), fx.notAudio(), std::string("notes.xyz"), std::string("")}) {
        const auto opened = media.open(element, false);
        EXPECT_EQ(opened.value, 0u) << '"' << element << '"';
        expectTextedError(media, opened.error, '"' + element + '"');
    }
    // The failures left nothing behind that keeps a medium from opening.
    EXPECT_EQ(media.close(openOk(media, fx.shortMedium().name)), kMediaOk);
}

// Every call on an id that is not an open device's fails, with a code that has a text: ids
// never handed out, and one that was closed (whose id stays invalid).
TEST_P(MediaContract, CallsOnADeviceNotOpenFailWithATextedCode)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const MediaDevice closed = openOk(media, fx.shortMedium().name);
    ASSERT_EQ(media.close(closed), kMediaOk);
    for (const MediaDevice device : {MediaDevice{0}, closed, MediaDevice{4242}}) {
        const std::string row = "device " + std::to_string(device);
        int notices = 0;
        expectTextedError(media, media.play(device, [&](MediaNotice) { ++notices; }),
                          row + " play");
        expectTextedError(media, media.length(device).error, row + " length");
        expectTextedError(media, media.position(device).error, row + " position");
        expectTextedError(media, media.mode(device).error, row + " mode");
        expectTextedError(media, media.seekToStart(device), row + " seekToStart");
        expectTextedError(media, media.close(device), row + " close");
        fx.runFor(300ms);
        EXPECT_EQ(notices, 0) << row << ": a notice for a play that was refused";
    }
}

TEST_P(MediaContract, ACodeTheServiceDoesNotKnowHasNoText)
{
    const MediaService& media = fixture->service();
    for (const MediaError unknown : {999u, 0xFFFFu, 0xFFFFFFFFu})
        EXPECT_FALSE(media.errorText(unknown).has_value()) << unknown;
}

// The notice comes once, at the end of the medium, on the loop; the device is then at its
// end, stopped.
TEST_P(MediaContract, PlayReturnsAtOnceAndTheNoticeComesAtTheEnd)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.shortMedium();
    const MediaDevice device = openOk(media, medium.name);
    const std::uint32_t length = media.length(device).value;
    NoticeLog log{fx, {}};
    const double started = fx.now();
    ASSERT_EQ(media.play(device, log.handler(1)), kMediaOk);
    EXPECT_EQ(media.mode(device).value, MediaMode::Playing) << "play() returned when it ended";
    EXPECT_TRUE(log.got.empty()) << "a notice from inside play()";

    ASSERT_TRUE(fx.runUntil([&] { return !log.got.empty(); }, limitFor(medium)));
    fx.runFor(200ms); // nothing more comes
    ASSERT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{{1, MediaNotice::Successful}}));
    EXPECT_GE(log.got[0].at - started, length - fx.noticeSlack()) << "the notice came early";
    EXPECT_EQ(media.mode(device).value, MediaMode::Stopped);
    EXPECT_EQ(media.position(device).value, length);
    EXPECT_EQ(media.close(device), kMediaOk);
}

// The position moves with the play, and never beyond the length.
TEST_P(MediaContract, ThePositionMovesWhilePlaying)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.longMedium();
    const MediaDevice device = openOk(media, medium.name);
    ASSERT_EQ(media.play(device, nullptr), kMediaOk);
    std::uint32_t last = 0;
    bool backwards = false;
    ASSERT_TRUE(fx.runUntil(
        [&] {
            const std::uint32_t now = media.position(device).value;
            backwards = backwards || now < last;
            last = now;
            return now >= 1000;
        },
        limitFor(medium)));
    EXPECT_FALSE(backwards);
    EXPECT_LT(last, media.length(device).value);
    EXPECT_EQ(media.mode(device).value, MediaMode::Playing);
    EXPECT_EQ(media.close(device), kMediaOk);
}

// Closing a device cancels its notices, however long the loop then runs: that of a play under
// way, and a Superseded one not yet delivered when the close came right after what superseded
// it. The id is invalid from then on. The close itself does not wait for the queued sound.
TEST_P(MediaContract, CloseStopsThePlayAndNoNoticeComesAfterwards)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.longMedium();
    struct Case {
        const char* name;
        std::function<void(MediaDevice, NoticeLog&)> beforeClose;
    };
    const Case cases[] = {
        {"while playing", [](MediaDevice, NoticeLog&) {}},
        {"right after a later play",
         [&](MediaDevice d, NoticeLog& log) {
             EXPECT_EQ(media.play(d, log.handler(2)), kMediaOk);
         }},
        {"right after a rewind",
         [&](MediaDevice d, NoticeLog&) { EXPECT_EQ(media.seekToStart(d), kMediaOk); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaDevice device = openOk(media, medium.name);
        NoticeLog log{fx, {}};
        ASSERT_EQ(media.play(device, log.handler(1)), kMediaOk);
        ASSERT_TRUE(
            fx.runUntil([&] { return media.position(device).value >= 300; }, limitFor(medium)));
        c.beforeClose(device, log);
        const double called = fx.now();
        EXPECT_EQ(media.close(device), kMediaOk);
        EXPECT_LT(fx.now() - called, 1500) << "close() waited for the sound";
        fx.runFor(std::chrono::milliseconds(medium.length) + 500ms); // past the medium's end
        EXPECT_TRUE(log.got.empty()) << "a notice for a closed device";
        EXPECT_NE(media.mode(device).error, kMediaOk);
    }
}

// A rewind stops the play and supersedes its notice; a rewind of a stopped device sends none.
// The next play is the whole medium again.
TEST_P(MediaContract, SeekToStartStopsThePlayRewindsAndSupersedesItsNotice)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.longMedium();
    const MediaDevice device = openOk(media, medium.name);
    NoticeLog log{fx, {}};
    ASSERT_EQ(media.play(device, log.handler(1)), kMediaOk);
    ASSERT_TRUE(fx.runUntil([&] { return media.position(device).value >= 300; }, limitFor(medium)));

    EXPECT_EQ(media.seekToStart(device), kMediaOk);
    EXPECT_EQ(media.position(device).value, 0u);
    EXPECT_EQ(media.mode(device).value, MediaMode::Stopped);
    ASSERT_TRUE(fx.runUntil([&] { return !log.got.empty(); }, 10s));
    EXPECT_EQ(media.seekToStart(device), kMediaOk);
    fx.runFor(300ms);
    EXPECT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{{1, MediaNotice::Superseded}}));
    EXPECT_EQ(media.position(device).value, 0u);

    const double replayed = fx.now();
    ASSERT_EQ(media.play(device, log.handler(2)), kMediaOk);
    ASSERT_TRUE(fx.runUntil([&] { return log.got.size() == 2; }, limitFor(medium)));
    EXPECT_EQ(log.got[1].play, 2);
    EXPECT_EQ(log.got[1].notice, MediaNotice::Successful);
    EXPECT_GE(log.got[1].at - replayed, media.length(device).value - fx.noticeSlack())
        << "the play after the rewind was not the whole medium";
    EXPECT_EQ(media.close(device), kMediaOk);
}

// Superseded first, then the later play's own notice at the end.
TEST_P(MediaContract, ALaterPlaySupersedesTheEarlierOne)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.shortMedium();
    const MediaDevice device = openOk(media, medium.name);
    NoticeLog log{fx, {}};
    ASSERT_EQ(media.play(device, log.handler(1)), kMediaOk);
    fx.runFor(200ms);
    ASSERT_EQ(media.play(device, log.handler(2)), kMediaOk);
    ASSERT_TRUE(fx.runUntil([&] { return log.got.size() == 2; }, limitFor(medium)));
    fx.runFor(200ms);
    EXPECT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{{1, MediaNotice::Superseded},
                                                                    {2, MediaNotice::Successful}}));
    EXPECT_EQ(media.close(device), kMediaOk);
}

// A notice's handler may use the service on the device it is about: close it, or rewind it
// and play it again (as a program that repeats a medium does).
TEST_P(MediaContract, ANoticeHandlerMayCloseOrReplayItsDevice)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium medium = fx.shortMedium();
    {
        SCOPED_TRACE("close");
        const MediaDevice device = openOk(media, medium.name);
        std::optional<MediaError> closed;
        ASSERT_EQ(media.play(device, [&](MediaNotice) { closed = media.close(device); }), kMediaOk);
        ASSERT_TRUE(fx.runUntil([&] { return closed.has_value(); }, limitFor(medium)));
        EXPECT_EQ(*closed, kMediaOk);
        EXPECT_NE(media.mode(device).error, kMediaOk);
    }
    {
        SCOPED_TRACE("replay");
        const MediaDevice device = openOk(media, medium.name);
        NoticeLog log{fx, {}};
        std::vector<MediaError> replayed;
        ASSERT_EQ(media.play(device,
                             [&](MediaNotice notice) {
                                 log.handler(1)(notice);
                                 replayed.push_back(media.seekToStart(device));
                                 replayed.push_back(media.play(device, log.handler(2)));
                             }),
                  kMediaOk);
        ASSERT_TRUE(fx.runUntil([&] { return log.got.size() == 2; }, 2 * limitFor(medium)));
        EXPECT_EQ(replayed, (std::vector<MediaError>{kMediaOk, kMediaOk}));
        EXPECT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{
                                  {1, MediaNotice::Successful}, {2, MediaNotice::Successful}}));
        EXPECT_GE(log.got[1].at - log.got[0].at, medium.length - fx.noticeSlack());
        EXPECT_EQ(media.close(device), kMediaOk);
    }
}

TEST_P(MediaContract, DeviceIdsAreNeverReused)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    std::set<MediaDevice> seen;
    const MediaDevice kept = openOk(media, fx.longMedium().name);
    seen.insert(kept);
    for (int i = 0; i < 4; ++i) {
        const MediaDevice device = openOk(media, fx.shortMedium().name);
        EXPECT_TRUE(seen.insert(device).second) << "id " << device << " handed out again";
        ASSERT_EQ(media.close(device), kMediaOk);
        EXPECT_NE(media.length(device).error, kMediaOk) << "a closed id works";
    }
    EXPECT_EQ(media.close(kept), kMediaOk);
    EXPECT_FALSE(seen.contains(0));
}

// Two devices play side by side; each notice comes for its own play, at its own end.
TEST_P(MediaContract, TwoDevicesPlayAtOnceAndEachGetsItsOwnNotice)
{
    MediaFixture& fx = *fixture;
    MediaService& media = fx.service();
    const Medium shorter = fx.shortMedium();
    const Medium longer = fx.longMedium();
    const MediaDevice a = openOk(media, shorter.name);
    const MediaDevice b = openOk(media, longer.name);
    NoticeLog log{fx, {}};
    const double started = fx.now();
    ASSERT_EQ(media.play(a, log.handler(1)), kMediaOk);
    ASSERT_EQ(media.play(b, log.handler(2)), kMediaOk);
    EXPECT_EQ(media.mode(a).value, MediaMode::Playing);
    EXPECT_EQ(media.mode(b).value, MediaMode::Playing);
    ASSERT_TRUE(fx.runUntil([&] { return log.got.size() == 2; }, limitFor(longer)));
    EXPECT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{{1, MediaNotice::Successful},
                                                                    {2, MediaNotice::Successful}}));
    EXPECT_GE(log.got[1].at - started, media.length(b).value - fx.noticeSlack());
    EXPECT_EQ(media.mode(a).value, MediaMode::Stopped);
    EXPECT_EQ(media.mode(b).value, MediaMode::Stopped);
    EXPECT_EQ(media.close(a), kMediaOk);
    EXPECT_EQ(media.close(b), kMediaOk);
}

// Devices still open when their service goes are closed with it, and no notice of theirs comes
// afterwards, neither of a play under way nor one superseded just before; the other service
// goes on.
TEST_P(MediaContract, DestroyingTheServiceClosesItsDevicesWithoutNotices)
{
    MediaFixture& fx = *fixture;
    const Medium shorter = fx.shortMedium();
    NoticeLog log{fx, {}};
    {
        const std::unique_ptr<MediaService> other = fx.makeService();
        const MediaDevice playing = openOk(*other, shorter.name);
        const MediaDevice rewound = openOk(*other, fx.longMedium().name);
        ASSERT_EQ(other->play(playing, log.handler(1)), kMediaOk);
        ASSERT_EQ(other->play(rewound, log.handler(2)), kMediaOk);
        fx.runFor(200ms);
        ASSERT_EQ(other->seekToStart(rewound), kMediaOk); // its notice under way
    }
    fx.runFor(std::chrono::milliseconds(shorter.length) + 1s);
    EXPECT_TRUE(log.got.empty()) << "a notice from a service that is gone";

    MediaService& media = fx.service();
    const MediaDevice device = openOk(media, shorter.name);
    ASSERT_EQ(media.play(device, log.handler(3)), kMediaOk);
    ASSERT_TRUE(fx.runUntil([&] { return !log.got.empty(); }, limitFor(shorter)));
    EXPECT_EQ(log.seen(), (std::vector<std::pair<int, MediaNotice>>{{3, MediaNotice::Successful}}));
    EXPECT_EQ(media.close(device), kMediaOk);
}

// Heard: a play sounds, and a close, a rewind or the end of the service silences it at once.
TEST_P(MediaSoundContract, APlayIsHeardAndWhatStopsItSilencesItAtOnce)
{
    MediaFixture& fx = *fixture;
    Hearing& hearing = *fx.hearing();
    const Medium medium = fx.longMedium();
    struct Case {
        const char* name;
        std::function<void(MediaService&, MediaDevice, std::unique_ptr<MediaService>&)> stop;
    };
    const Case cases[] = {
        {"close", [](MediaService& s, MediaDevice d,
                     std::unique_ptr<MediaService>&) { EXPECT_EQ(s.close(d), kMediaOk); }},
        {"seekToStart",
         [](MediaService& s, MediaDevice d, std::unique_ptr<MediaService>&) {
             EXPECT_EQ(s.seekToStart(d), kMediaOk);
         }},
        {"destroying the service",
         [](MediaService&, MediaDevice, std::unique_ptr<MediaService>& owner) { owner.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MediaService> service = fx.makeService();
        const MediaDevice device = openOk(*service, medium.name);
        ASSERT_EQ(service->play(device, nullptr), kMediaOk);
        ASSERT_TRUE(hearing.heard(medium)) << "the play was not heard";
        hearing.expectSilencedBy(medium, [&] { c.stop(*service, device, service); });
    }
}

} // namespace

// Instantiated only for the services whose fixture hears the output.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MediaSoundContract);

} // namespace ambrix::test
