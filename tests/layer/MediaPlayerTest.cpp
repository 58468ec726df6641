#include "vcl/MediaPlayer.h"
#include "platform/sim/SimPlatform.h"
#include "vcl/Application.h"

#include <gtest/gtest.h>

using platform::sim::SimMediaService;
using Op = SimMediaService::Op;

namespace {

// One player, owned by an application on the simulated platform.
class MediaPlayer : public ::testing::Test {
protected:
    MediaPlayer() : app(sim), player(new vcl::TMediaPlayer(&app))
    {
        sim.sim().addFile("a.mp3", 5000);
        sim.sim().addFile("b.mp3", 5000);
        player->FileName = "a.mp3";
    }

    std::vector<Op> OpsSince(std::size_t from) const
    {
        std::vector<Op> ops;
        // Callers note the log size before the action, so earlier calls stay out of the
        // comparison.
        for (std::size_t i = from; i < sim.sim().calls().size(); ++i)
            ops.push_back(sim.sim().calls()[i].op);
        return ops;
    }

    // The order of these members matters: app is built on sim and player on app, and sim must
    // outlive both.
    platform::sim::SimPlatform sim;
    vcl::TApplication app;
    vcl::TMediaPlayer* player; // owned by app
};

TEST_F(MediaPlayer, PlayWithNoDeviceOpenRaises)
{
    try {
        player->Play();
        FAIL();
    } catch (const vcl::EMCIDeviceError& e) {
        EXPECT_STREQ(e.what(), "No MCI device open");
    }
    EXPECT_TRUE(sim.sim().calls().empty());
}

TEST_F(MediaPlayer, CloseWithNoDeviceOpenDoesNothing)
{
    player->Close();
    EXPECT_TRUE(sim.sim().calls().empty());
}

TEST_F(MediaPlayer, OpenFirstClosesTheDeviceThatIsOpen)
{
    player->Open();
    player->Play();
    const auto first = player->DeviceID();
    player->FileName = "b.mp3";
    const std::size_t from = sim.sim().calls().size();
    player->Open();
    EXPECT_EQ(OpsSince(from), (std::vector<Op>{Op::Close, Op::Open, Op::Length}));
    EXPECT_NE(player->DeviceID(), first);
    EXPECT_EQ(sim.sim().openDevices(), 1);
    EXPECT_EQ(player->Length(), 5000u);
}

TEST_F(MediaPlayer, AFailedOpenRaisesTheServiceTextAndLeavesThePlayerClosed)
{
    player->FileName = "missing.mp3";
    // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        {
            try {
                player->Open();
            } catch (const vcl::EMCIDeviceError& e) {
                EXPECT_STREQ(e.what(), "The file was not found");
                throw;
            }
        },
        vcl::EMCIDeviceError);
    EXPECT_EQ(player->DeviceID(), 0u);
    EXPECT_EQ(player->Error(), SimMediaService::kFileNotFound);
}

TEST_F(MediaPlayer, RewindsBeforePlayingOnlyWhenTheMediumHasPlayedToItsEnd)
{
    player->Open();
    player->Play();
    sim.clock().advanceBy(2000);
    std::size_t from = sim.sim().calls().size();
    player->Play(); // mid-way: from where it is
    EXPECT_EQ(OpsSince(from), (std::vector<Op>{Op::Position, Op::Length, Op::Play}));

    sim.clock().advanceBy(10000); // past the end
    from = sim.sim().calls().size();
    player->Play();
    EXPECT_EQ(OpsSince(from),
              (std::vector<Op>{Op::Position, Op::Length, Op::SeekToStart, Op::Play}));
    EXPECT_EQ(sim.sim().sounding().size(), 1u);

    player->AutoRewind = false;
    sim.clock().advanceBy(10000);
    player->Play();
    EXPECT_TRUE(sim.sim().sounding().empty());
}

TEST_F(MediaPlayer, PlayAndCloseFailuresAreKeptNotRaised)
{
    player->Open();
    sim.sim().failPlay("a.mp3", 31);
    EXPECT_NO_THROW(player->Play());
    EXPECT_EQ(player->Error(), 31u);
    sim.sim().failClose("a.mp3", 32);
    EXPECT_NO_THROW(player->Close());
    EXPECT_EQ(player->Error(), 32u);
    EXPECT_NE(player->DeviceID(), 0u); // still open
    // Lifting the failure lets the same device be closed after all, which clears both its ID and
    // the kept error.
    sim.sim().failClose("a.mp3", 0);
    player->Close();
    EXPECT_EQ(player->DeviceID(), 0u);
    EXPECT_EQ(player->Error(), 0u);
}

TEST_F(MediaPlayer, TheCompletionNoticeReachesOnNotifyAndNoneComesAfterClose)
{
    int notified = 0;
    player->OnNotify = [&](vcl::TObject* sender) {
        EXPECT_EQ(sender, player);
        ++notified;
    };
    player->Open();
    player->Play();
    sim.clock().advanceBy(6000);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(player->NotifyValue(), vcl::TMPNotifyValues::nvSuccessful);

    // This play rewinds and is closed after 1000 of its 5000 ms, so the count must stay at 1
    // however far the clock runs.
    player->Play();
    sim.clock().advanceBy(1000);
    player->Close();
    sim.clock().advanceBy(10000);
    EXPECT_EQ(notified, 1);
}

TEST_F(MediaPlayer, DestroyingAPlayerClosesItsDevice)
{
    player->Open();
    player->Play();
    delete player;
    EXPECT_EQ(sim.sim().openDevices(), 0);
    // The player has to leave its owner's list when deleted directly, or app would delete it
    // again.
    EXPECT_TRUE(app.Components().empty());
}

} // namespace
