/*
 * Runs the program on the simulated platform while files are missing or opens, plays and closes
 * fail, then reads the call log and the list of boxes. Faults are set before the run, and some are
 * lifted at a moment queued with At, which has to be done before RunThrough starts the clock.
 * TicksOf gives the ticks of the attempts, or of the successful calls alone when its last argument
 * is true. A failed open is reported and tried again on the next tick, while play and close
 * failures leave the cycle running.
 */
#include "tests/layer/ProgramHarness.h"

#include <algorithm>

using namespace harness;
using platform::sim::SimMediaService;

namespace {

class Failures : public ProgramTest {};

TEST_F(Failures, AMissingFirstFileIsReportedAndRetriedEveryTickWhileTheSecondTrackGoesOn)
{
    sim.sim().removeFile(kFirst);
    // The cycle counts from the first open that works: opened on 51, the track closes 219 ticks
    // later on 270 and opens again 430 ticks later on 481.
    At(After(50), [this] { sim.sim().addFile(kFirst, 300 * 1000); });
    ASSERT_EQ(RunThrough(700), 0);

    // Every tick tried the open; the first one after the file appeared played it.
    EXPECT_EQ(TicksOf(Op::Open, kFirst), Every(1, 1, 51) + std::vector<std::int64_t>{481});
    EXPECT_EQ(TicksOf(Op::Open, kFirst, true), (std::vector<std::int64_t>{51, 481}));
    EXPECT_EQ(TicksOf(Op::Play, kFirst), (std::vector<std::int64_t>{51, 481}));
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), (std::vector<std::int64_t>{270, 700}));
    EXPECT_EQ(TicksOf(Op::Open, kSecond), Every(216, 435, 700));

    // One box, still up: the fifty failures that followed it had the same message.
    ASSERT_EQ(sim.boxes().all().size(), 1u);
    EXPECT_EQ(sim.boxes().all()[0].title, "Ambrixprj");
    EXPECT_EQ(sim.boxes().all()[0].text, "The file was not found.");
    EXPECT_EQ(sim.boxes().all()[0].shownAt, Tick(1));
}

TEST_F(Failures, AMissingSecondFileHoldsItsTrackAtTheStartOfPlayingAndLeavesTheFirstAlone)
{
    sim.sim().removeFile(kSecond);
    // The file is back for tick 301, so the close falls on 520 (301 + 219) and the next open on
    // 736 (301 + 435). The first track keeps to 1, 431 and 861.
    At(After(300), [this] { sim.sim().addFile(kSecond, 300 * 1000); });
    ASSERT_EQ(RunThrough(900), 0);
    EXPECT_EQ(TicksOf(Op::Open, kSecond), Every(216, 1, 301) + std::vector<std::int64_t>{736});
    EXPECT_EQ(TicksOf(Op::Close, kSecond, true), (std::vector<std::int64_t>{520}));
    EXPECT_EQ(TicksOf(Op::Open, kFirst), Every(1, 430, 900));
    EXPECT_EQ(sim.boxes().all().size(), 1u);
}

TEST_F(Failures, ADismissedReportIsFollowedByANewOneOnTheNextFailure)
{
    sim.sim().removeFile(kFirst);
    At(After(10), [this] { sim.boxes().dismiss(0); });
    ASSERT_EQ(RunThrough(20), 0);
    ASSERT_EQ(sim.boxes().all().size(), 2u);
    EXPECT_EQ(sim.boxes().all()[1].shownAt, Tick(11));
    EXPECT_TRUE(sim.boxes().all()[1].up);
}

TEST_F(Failures, ADifferentMessageGetsABoxOfItsOwn)
{
    sim.sim().removeFile(kFirst);
    sim.sim().failOpen(kSecond, 77);
    sim.sim().setErrorText(77, "The device is busy!");
    ASSERT_EQ(RunThrough(230), 0);
    ASSERT_EQ(sim.boxes().all().size(), 2u);
    EXPECT_EQ(sim.boxes().all()[0].text, "The file was not found.");
    EXPECT_EQ(sim.boxes().all()[1].text, "The device is busy!");
    EXPECT_EQ(sim.boxes().all()[1].shownAt, Tick(216));
}

TEST_F(Failures, ACodeTheServiceHasNoTextForIsAnUnknownErrorCode)
{
    // The code has no error text set, so the fallback is shown. All three ticks fail with that
    // same message and share one box.
    sim.sim().failOpen(kFirst, 4242);
    ASSERT_EQ(RunThrough(3), 0);
    ASSERT_EQ(sim.boxes().all().size(), 1u);
    EXPECT_EQ(sim.boxes().all()[0].text, "Unknown error code.");
}

TEST_F(Failures, PlayFailuresAreNotReportedAndTheCycleGoesOn)
{
    sim.sim().failPlay(kFirst, 9);
    ASSERT_EQ(RunThrough(500), 0);
    EXPECT_TRUE(sim.boxes().all().empty());
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 431}));
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), (std::vector<std::int64_t>{220}));
}

TEST_F(Failures, AfterACloseFailureTheDeviceStaysUntilALaterOpenClosesIt)
{
    sim.sim().failClose(kFirst, 9);
    // Code 0 lifts the failure in time for the open on 431, which has to close the old device
    // first.
    At(After(300), [this] { sim.sim().failClose(kFirst, 0); });
    bool soundedAt250 = false;
    At(After(250), [&] {
        // A count of exactly one shows that the device whose close failed on 220 is still playing,
        // and that no second one plays beside it.
        auto heard = sim.sim().sounding();
        soundedAt250 = std::count(heard.begin(), heard.end(), kFirst) == 1;
    });
    ASSERT_EQ(RunThrough(440), 0);
    EXPECT_TRUE(sim.boxes().all().empty());
    EXPECT_TRUE(soundedAt250);
    // The failed close on 220, then the open on 431 closes the old device before opening anew.
    EXPECT_EQ(TicksOf(Op::Close, kFirst), (std::vector<std::int64_t>{220, 431}));
    EXPECT_EQ(TicksOf(Op::Open, kFirst, true), (std::vector<std::int64_t>{1, 431}));
}

TEST_F(Failures, AnOpenNeverOpensASecondDeviceOverOneItCouldNotClose)
{
    sim.sim().failClose(kFirst, 9);
    sim.sim().setErrorText(9, "The device could not be closed");
    // The failure outlasts the close on 220 and the opens on 431 and 432. Those two opens raise
    // the same message, hence a single box.
    At(After(432), [this] { sim.sim().failClose(kFirst, 0); });
    ASSERT_EQ(RunThrough(440), 0);
    // 431 and 432 could not close the old device, so they did not open; 433 could.
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 433}));
    ASSERT_EQ(sim.boxes().all().size(), 1u);
    EXPECT_EQ(sim.boxes().all()[0].text, "The device could not be closed.");
    EXPECT_EQ(sim.sim().openDevices(), 0); // the shutdown closed the one device there was
}

} // namespace
