#include "tests/mpeg/SoundTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessCounts.h"

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <malloc.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ambrix::test {
namespace {

using platform::kMediaOk;
using platform::MediaDevice;
using platform::MediaNotice;

constexpr int kCycles = 1000;
constexpr int kWarmCycles =
    100; // past the first connection, the allocator's arenas, libpulse's pools

// A recorder of the sink's monitor in a process of its own, which throws what it gets away: it
// keeps the null sink mixing in small blocks, as a sound card would, so that a short play ends
// when its sound does (left alone, the null sink mixes two seconds at a time), and it holds
// nothing in this process, whose descriptors and memory are counted.
class MonitorListener {
public:
    MonitorListener(const std::string& server, const std::string& monitor)
        : parec_({"parec", "--server=" + server, "--device=" + monitor, "--latency-msec=20"},
                 {{}, {{1, "/dev/null"}}, {}})
    {
    }
    ~MonitorListener()
    {
        parec_.kill(SIGTERM);
        parec_.wait();
    }
    MonitorListener(const MonitorListener&) = delete;
    MonitorListener& operator=(const MonitorListener&) = delete;

private:
    ChildProcess parec_;
};

class MpegSoakTest : public SoundTest {
protected:
    // Runs the loop, delivering notices, until `done` holds; false if it does not in `limit`.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left <= std::chrono::milliseconds(0))
                return false;
            loop_.runFor(left);
        }
        return true;
    }

    // A notice handler that counts what it gets, and counts it as stray when its device is
    // no longer open.
    platform::MediaService::NoticeHandler counting(MediaDevice device)
    {
        return [this, device](MediaNotice notice) {
            if (!open_.contains(device))
                ++stray_;
            else if (notice == MediaNotice::Successful)
                ++ended_[device];
            else
                ++unexpected_;
            loop_.quit();
        };
    }

    MediaDevice openTracked(const std::filesystem::path& file)
    {
        const MediaDevice device = openOk(file);
        open_.insert(device);
        return device;
    }

    void closeTracked(MediaDevice device)
    {
        EXPECT_EQ(service_->close(device), kMediaOk);
        open_.erase(device);
        ended_.erase(device);
    }

    std::set<MediaDevice> open_;
    std::map<MediaDevice, int> ended_;
    int stray_ = 0;
    int unexpected_ = 0;
};

// A thousand rounds of two devices at once, each round in one of three ways: both play to
// their ends (every tenth round); one plays to its end while the other is closed playing
// (every twentieth); both are closed a few milliseconds into their play, at a different point
// of their start-up each round. Every hundredth round is also heard: both tones on the monitor.
TEST_F(MpegSoakTest, ThousandOpenPlayCloseCyclesOnTwoDevicesHoldNothing)
{
    const Mp3Fixtures::Tone lowTone{440, 0.2, 0.4};
    const Mp3Fixtures::Tone highTone{1000, 0.2, 0.4};
    const auto low = files_.mp3("low.mp3", lowTone, {"--cbr", "-b", "128"});
    const auto high = files_.mp3("high.mp3", highTone, {"--cbr", "-b", "128"});
    const MonitorListener listener(server_->server(), server_->monitor());

    ProcessCounts warm;
    int heardRounds = 0;
    int endedPlays = 0;
    const auto started = Clock::now();
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        const bool swap = cycle % 2 == 0;
        const bool hear = cycle % 100 == 0;
        if (hear)
            capture();
        const MediaDevice left = openTracked(swap ? high : low);
        const MediaDevice right = openTracked(swap ? low : high);
        ASSERT_TRUE(left != 0 && right != 0) << "round " << cycle;
        ASSERT_EQ(service_->play(left, counting(left)), kMediaOk) << "round " << cycle;
        ASSERT_EQ(service_->play(right, counting(right)), kMediaOk) << "round " << cycle;

        if (cycle % 10 == 0) { // both to their ends
            ASSERT_TRUE(runUntil([&] { return ended_[left] == 1 && ended_[right] == 1; },
                                 std::chrono::seconds(5)))
                << "round " << cycle << ": the plays did not end";
            endedPlays += 2;
        } else if (cycle % 20 == 5) { // one to its end, the other closed while it plays
            ASSERT_TRUE(runUntil([&] { return ended_[left] == 1; }, std::chrono::seconds(5)))
                << "round " << cycle << ": the play did not end";
            ++endedPlays;
        } else { // closed early, 1 to 25 ms in
            loop_.runFor(std::chrono::milliseconds(1 + 3 * (cycle % 10 - 1)));
        }
        if (hear) {
            EXPECT_TRUE(waitUntilHeard(440, 0.2, 0.1)) << "round " << cycle;
            EXPECT_TRUE(waitUntilHeard(1000, 0.2, 0.1)) << "round " << cycle;
            heardRounds += 1;
            capture_.reset();
        }
        closeTracked(left);
        closeTracked(right);

        if (cycle == kWarmCycles) {
            // The closed devices' files are let go on the decode thread, soon after close().
            ASSERT_TRUE(heldAtMost(low, 0) && heldAtMost(high, 0)) << "round " << cycle;
            warm = ProcessCounts::now();
        }
    }
    EXPECT_TRUE(heldAtMost(low, 0) && heldAtMost(high, 0)) << "a closed device kept its file open";
    EXPECT_TRUE(descriptorsDownTo(warm.descriptors))
        << "after round " << kWarmCycles << ": " << warm;
    const ProcessCounts last = ProcessCounts::now();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    // Past the ends of the last plays: nothing more comes.
    loop_.runFor(std::chrono::milliseconds(800));

    std::cout << "after round " << kWarmCycles << ": " << warm << "\nafter round " << kCycles
              << ": " << last << "\n"
              << kCycles << " rounds in " << seconds << " s, " << endedPlays
              << " plays to their end, " << heardRounds << " rounds heard\n";
    EXPECT_EQ(heardRounds, kCycles / 100);
    EXPECT_EQ(stray_, 0) << "notices came for closed devices";
    EXPECT_EQ(unexpected_, 0) << "notices other than Successful came for open devices";

    // A device holds its file's descriptor and a stream on the one server connection; the
    // connection and the service's threads are the service's. Neither may grow by one (the
    // descriptors are checked above, once the last files have been let go).
    EXPECT_EQ(last.threads, warm.threads);
    // 1,800 opens lie between the two counts. Heap: 256 kB is under 150 bytes an open, where a
    // device left open holds about 130 kB; what may move is libpulse's and the allocator's
    // bookkeeping. Resident: 2 MB (about a kilobyte an open) also leaves
    // room for pages the allocator keeps after a free, which the heap count does not see.
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory in quarantine and counts its heap apart from malloc's:
    // both counts grow without a leak. LeakSanitizer checks for leaks at exit instead.
    std::cout << "memory counts not compared under AddressSanitizer\n";
#else
    EXPECT_LE(last.heapBytes - warm.heapBytes, 256 * 1024);
    EXPECT_LE(last.residentKb - warm.residentKb, 2048);
#endif
}

} // namespace
} // namespace ambrix::test
