#include "tests/layer/ProgramHarness.h"

using namespace harness;

namespace {

class Activation : public ProgramTest {
protected:
    void FocusAt(Millis time)
    {
        At(time, [this] { sim.windows().at(0)->focus(); });
    }
};

TEST_F(Activation, RestartsAPlayingFirstTrackAtTheNextTickAndCountsItsCycleFromThere)
{
    FocusAt(After(100));
    ASSERT_EQ(RunThrough(1000), 0);
    // Tick 101 opens anew, closing the device that was playing first.
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 101, 531, 961}));
    EXPECT_EQ(TicksOf(Op::Play, kFirst), (std::vector<std::int64_t>{1, 101, 531, 961}));
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), (std::vector<std::int64_t>{101, 320, 750}));
    // The second track does not notice.
    EXPECT_EQ(TicksOf(Op::Open, kSecond), Every(216, 435, 1000));
    EXPECT_EQ(TicksOf(Op::Close, kSecond, true), Every(435, 435, 1000));
}

TEST_F(Activation, RestartsASilentFirstTrack)
{
    FocusAt(After(300));
    ASSERT_EQ(RunThrough(800), 0);
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 301, 731}));
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), (std::vector<std::int64_t>{220, 520}));
}

TEST_F(Activation, BeforeTheFirstTickChangesNothing)
{
    FocusAt(500);
    ASSERT_EQ(RunThrough(900), 0);
    EXPECT_EQ(TicksOf(Op::Open, kFirst), Every(1, 430, 900));
}

TEST_F(Activation, ComesOnceARunSoLaterFocusEntriesDoNothing)
{
    FocusAt(After(100));
    // Switching to another application and back brings focus back into the window; so does
    // a click. Neither is a new activation.
    FocusAt(After(150));
    FocusAt(After(260));
    ASSERT_EQ(RunThrough(600), 0);
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 101, 531}));
}

TEST_F(Activation, AnErrorBoxDoesNotMakeTheNextFocusEntryAnotherActivation)
{
    sim.sim().removeFile(kSecond); // a box from tick 216, the same failure on every tick after
    FocusAt(After(100));
    // Focus comes back to the window while the box is up, and after it has been dismissed.
    FocusAt(After(250));
    At(After(300), [this] { sim.boxes().dismissAll(); });
    FocusAt(After(300));
    FocusAt(After(400));
    ASSERT_EQ(RunThrough(600), 0);
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 101, 531}));
    EXPECT_EQ(sim.boxes().all().size(), 2u);
}

} // namespace
