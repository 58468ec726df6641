// The end of a track: the sink mixes up to two seconds at a time, so a track may be shorter
// than one mix. Each is heard whole, and its end is told only once it has had its time.
#include "tests/mpeg/SoundTest.h"

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaNotice;

class MpegTrackEndTest : public SoundTest {};

TEST_F(MpegTrackEndTest, EveryLastSecondIsHeardBeforeTheNotice)
{
    // Shorter than what the sink mixes at once, about as long, and longer.
    for (const double seconds : {1.5, 2.0, 3.5}) {
        SCOPED_TRACE(std::to_string(seconds) + " s");
        const auto file = files_.mp3("tone-" + std::to_string(seconds) + ".mp3",
                                     {440, seconds, 0.5}, {"--cbr", "-b", "128"});
        capture_.reset();
        const std::size_t from = capture().frames();
        const auto device = openOk(file);
        Notices notices{loop_};
        const auto started = Clock::now();
        ASSERT_EQ(service_->play(device, notices.handler()), kMediaOk);
        loop_.runFor(std::chrono::seconds(10)); // until the notice quits it
        ASSERT_EQ(notices.got, std::vector<MediaNotice>{MediaNotice::Successful});
        // Told once the track has had its time, give or take the sink's first block.
        EXPECT_GE(notices.at.front() - started, std::chrono::duration<double>(seconds - 0.25));
        // The whole tone was heard: one run of it, its full length less a block or two.
        ASSERT_TRUE(capture().waitFor(0.5, std::chrono::seconds(5)));
        const ToneDetector tone(kRate, 440, kBlock);
        const auto samples = capture().samples();
        const auto envelope = tone.envelope(std::span<const float>(samples).subspan(from));
        std::size_t heard = 0;
        for (double a : envelope)
            heard += a >= 0.25 ? 1 : 0;
        EXPECT_GE(heard, tone.blocks(seconds - 0.15)) << "of " << tone.blocks(seconds) << " blocks";
        service_->close(device);
    }
}

} // namespace
} // namespace ambrix::test
