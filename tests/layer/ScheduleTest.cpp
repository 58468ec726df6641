#include "tests/layer/ProgramHarness.h"

#include <algorithm>

using namespace harness;

namespace {

class Schedule : public ProgramTest {};

TEST_F(Schedule, OpensAndClosesBothTracksOnTheirTicks)
{
    const std::int64_t last = 2620; // six of the second track's cycles, past the table's hand-overs
    ASSERT_EQ(RunThrough(last), 0);

    EXPECT_EQ(TicksOf(Op::Open, kFirst), Every(1, 430, last));
    EXPECT_EQ(TicksOf(Op::Play, kFirst), Every(1, 430, last));
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), Every(220, 430, last));
    // The sixth open falls on 216 + 5 * 435 = 2391 and the sixth close on 6 * 435 = 2610, both
    // before the run ends.
    EXPECT_EQ(TicksOf(Op::Open, kSecond), Every(216, 435, last));
    EXPECT_EQ(TicksOf(Op::Play, kSecond), Every(216, 435, last));
    EXPECT_EQ(TicksOf(Op::Close, kSecond, true), Every(435, 435, last));
    // At the end the first track is playing (opened on 2581) and the second is closed.
    EXPECT_EQ(ClosedAt(After(last)), std::vector<std::string>{kFirst});
}

TEST_F(Schedule, PlayersOpenTheNamedFilesUnsharedAndPlayRightAfterOpening)
{
    ASSERT_EQ(RunThrough(240), 0);
    const auto& calls = sim.sim().calls();
    std::vector<std::string> order;
    for (const auto& c : calls) {
        if (c.op == Op::Open) {
            EXPECT_FALSE(c.shareable);
        }
        const char* verb = c.op == Op::Open ? " open " : c.op == Op::Play ? " play " : " close ";
        if (c.op == Op::Open || c.op == Op::Play || c.op == Op::Close)
            order.push_back(std::to_string(c.time / 1000) + verb + c.element);
    }
    const std::vector<std::string> expected = {
        "1 open Soundtrack.MP3",    "1 play Soundtrack.MP3",    "216 open Soundtrack1.MP3",
        "216 play Soundtrack1.MP3", "220 close Soundtrack.MP3",
    };
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(std::vector(order.begin(), order.begin() + 5), expected);
}

// What is heard, sampled half-way between ticks, for each hand-over of the two cycles.
TEST_F(Schedule, HandOversDriftByFiveTicksACycle)
{
    struct Sample {
        std::int64_t afterTick;
        bool first, second;
    };
    const std::vector<Sample> samples = {
        {215, true, false},   {216, true, true},    {219, true, true},   {220, false, true},
        {430, false, true},   {431, true, true},    {434, true, true},   {435, true, false},
        {649, true, false},   {650, false, false},  {651, false, true},  {860, false, true},
        {861, true, true},    {869, true, true},    {870, true, false},  {1079, true, false},
        {1080, false, false}, {1085, false, false}, {1086, false, true},
    };
    std::vector<std::string> mismatches;
    for (const Sample& s : samples) {
        At(After(s.afterTick), [&, s] {
            auto heard = sim.sim().sounding();
            const bool first = std::count(heard.begin(), heard.end(), kFirst) == 1;
            const bool second = std::count(heard.begin(), heard.end(), kSecond) == 1;
            if (first != s.first || second != s.second || heard.size() > 2)
                mismatches.push_back("after tick " + std::to_string(s.afterTick));
        });
    }
    ASSERT_EQ(RunThrough(1090), 0);
    EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
}

TEST_F(Schedule, AShortFileFallsSilentAtItsEndAndIsStillClosedOnItsTick)
{
    // Replaces the 300 s file from the fixture. Opened on tick 1, it ends at 101.2 s, long before
    // its close on 220.
    sim.sim().addFile(kFirst, 100 * 1000 + 200); // ends during tick 101's second
    bool silentBeforeClose = false;
    At(After(150), [&] {
        auto heard = sim.sim().sounding();
        silentBeforeClose = std::count(heard.begin(), heard.end(), kFirst) == 0;
    });
    ASSERT_EQ(RunThrough(440), 0);
    EXPECT_TRUE(silentBeforeClose);
    EXPECT_EQ(TicksOf(Op::Close, kFirst, true), std::vector<std::int64_t>{220});
    EXPECT_EQ(TicksOf(Op::Open, kFirst), (std::vector<std::int64_t>{1, 431}));
}

TEST_F(Schedule, ALongFileIsCutOffOnItsCloseTick)
{
    sim.sim().addFile(kFirst, 400 * 1000);
    // Both flags start at the value that fails, so a sample that never ran cannot pass.
    bool heardAt219 = false, heardAt220 = true;
    At(After(219), [&] { heardAt219 = !sim.sim().sounding().empty(); });
    At(After(220), [&] {
        auto heard = sim.sim().sounding();
        heardAt220 = std::count(heard.begin(), heard.end(), kFirst) > 0;
    });
    ASSERT_EQ(RunThrough(221), 0);
    EXPECT_TRUE(heardAt219);
    EXPECT_FALSE(heardAt220);
}

} // namespace
