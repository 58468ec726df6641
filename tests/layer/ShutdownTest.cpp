/*
 * Checks how the program starts and ends: its window's stored properties, and what is left once
 * the window is closed. The close is requested from an action on the virtual clock, since
 * AmbrixPrj() returns only when its loop has ended. The simulated platform outlives the program,
 * so its windows, timers and calls can still be inspected afterwards.
 */
#include "tests/layer/ProgramHarness.h"

using namespace harness;

namespace {

class Shutdown : public ProgramTest {};

TEST_F(Shutdown, ClosingTheWindowWhileBothPlayEndsTheLoopStopsTheTimersAndClosesBothPlayers)
{
    std::size_t callsAtClose = 0;
    // 218.5 s lies between the second track's open on 216 and the first one's close on 220.
    At(After(218), [&] {
        EXPECT_EQ(sim.sim().sounding().size(), 2u);
        sim.windows().at(0)->requestClose();
        // Counted after requestClose() returns, so a player closed inside that call would be
        // missing from the two expected below.
        callsAtClose = sim.sim().calls().size();
    });
    EXPECT_EQ(AmbrixPrj(sim), 0);

    EXPECT_TRUE(sim.sim().sounding().empty());
    EXPECT_EQ(sim.sim().openDevices(), 0);
    EXPECT_EQ(sim.clock().activeTimers(), 0);
    EXPECT_TRUE(sim.windows().at(0)->destroyed);
    // Only the two closes came after the close request.
    std::vector<std::string> after;
    for (std::size_t i = callsAtClose; i < sim.sim().calls().size(); ++i) {
        const auto& c = sim.sim().calls()[i];
        EXPECT_EQ(c.op, Op::Close);
        EXPECT_EQ(c.time, After(218));
        after.push_back(c.element);
    }
    EXPECT_EQ(after.size(), 2u);
}

TEST_F(Shutdown, ClosingWithAnErrorBoxUpStillEndsTheProgram)
{
    // With the file gone, the open on tick 1 fails, and nothing dismisses the box before the close
    // at 5.5 s.
    sim.sim().removeFile(kFirst);
    EXPECT_EQ(RunThrough(5), 0);
    EXPECT_EQ(sim.clock().activeTimers(), 0);
}

TEST_F(Shutdown, TheWindowIsShownDisabledAtItsStoredPlaceWithTheIcon)
{
    bool shownAtStart = false;
    At(0, [&] { shownAtStart = sim.windows().at(0)->shown; });
    ASSERT_EQ(RunThrough(1), 0);
    ASSERT_EQ(sim.windows().size(), 1u);
    const auto& params = sim.windows()[0]->params;
    EXPECT_TRUE(shownAtStart);
    EXPECT_EQ(params.outer, (platform::Rect{-80, -4, 112, 27}));
    EXPECT_EQ(params.caption, "Form1");
    EXPECT_EQ(params.background, (platform::Color{platform::Color::System::ButtonFace, 0}));
    EXPECT_FALSE(params.enabled);
    ASSERT_GE(params.icon.size(), 6u); // the .ico's directory: reserved 0, type 1
    EXPECT_EQ(params.icon[2], std::byte{1});
}

} // namespace
