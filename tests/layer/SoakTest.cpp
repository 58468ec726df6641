#include "tests/layer/ProgramHarness.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

// The heap and the descriptors are counted the Linux way (glibc's statistics, /proc); the
// Windows build runs the day without counting.
#ifdef __linux__
#include <malloc.h>
#define AMBRIX_COUNTS_RESOURCES 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define AMBRIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMBRIX_ASAN 1
#endif
#endif
#ifdef AMBRIX_ASAN
// The sanitizer runtime's count (declared here: gcc installs no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace harness;
using platform::sim::SimMediaService;
using platform::sim::SimMessageBoxes;

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;

// Bytes in use on the heap (under AddressSanitizer, its allocator's count: malloc's own
// statistics do not see it).
std::size_t heapInUse()
{
#if defined(AMBRIX_ASAN)
    return __sanitizer_get_current_allocated_bytes();
#elif defined(AMBRIX_COUNTS_RESOURCES)
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd; // large blocks are mapped on their own
#else
    return 0;
#endif
}

std::size_t openDescriptors()
{
    std::size_t count = 0;
#ifdef AMBRIX_COUNTS_RESOURCES
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
#endif
    return count;
}

std::size_t heapOfString(const std::string& s)
{
    return s.capacity() > 15 ? s.capacity() + 1 : 0; // past the short-string buffer
}

// A day of the real program on the simulated clock: 86,400 ticks of both timers, with the
// same failures every hour (a file gone for minutes, plays and closes failing, the error box
// dismissed and shown again). What it holds at the end of hour 24 is what it held at the end
// of hour 1, but for what the simulated platform itself records (every call, every box).
class Soak : public ProgramTest {
protected:
    struct Sample {
        std::size_t heap = 0;
        std::size_t records = 0;
        std::size_t descriptors = 0;
    };

    Sample Measure()
    {
        Sample s;
        s.heap = heapInUse();
        s.descriptors = openDescriptors();
        s.records = sim.sim().calls().capacity() * sizeof(SimMediaService::Call) +
                    sim.boxes().all().capacity() *
                        (sizeof(SimMessageBoxes::Box) + sizeof(std::function<void()>));
        for (const auto& box : sim.boxes().all())
            s.records += heapOfString(box.title) + heapOfString(box.text);
        return s;
    }

    void ScheduleFailuresOfHour(std::int64_t hour)
    {
        const auto at = [&](std::int64_t minute) { return After(hour * kHour + minute * 60); };
        At(at(5), [this] { sim.sim().removeFile(kFirst); }); // opens fail: a box
        At(at(10), [this] { sim.boxes().dismissAll(); }); // and the next failure, another
        At(at(15), [this] { sim.sim().addFile(kFirst, 300 * 1000); });
        At(at(20), [this] { sim.sim().failPlay(kSecond, 7); });
        At(at(28), [this] { sim.sim().failPlay(kSecond, 0); });
        At(at(30), [this] { sim.sim().failClose(kFirst, 9); });
        At(at(38), [this] { sim.sim().failClose(kFirst, 0); });
        At(at(40), [this] { sim.sim().removeFile(kSecond); });
        At(at(48), [this] { sim.sim().addFile(kSecond, 300 * 1000); });
        At(at(50), [this] { sim.sim().failOpen(kFirst, 12); }); // a code with no text
        At(at(55), [this] {
            sim.sim().failOpen(kFirst, 0);
            sim.boxes().dismissAll();
        });
    }
};

TEST_F(Soak, ADayOfBothTimersWithFailuresHoldsNoMoreHeapOrDescriptorsThanTheFirstHour)
{
    for (std::int64_t hour = 0; hour < 24; ++hour)
        ScheduleFailuresOfHour(hour);
    Sample first;
    Sample last;
    At(After(kHour), [&] { first = Measure(); });
    At(After(kDay - 1), [&] { last = Measure(); });
    ASSERT_EQ(RunThrough(kDay - 1), 0);

    // The day did happen: both tracks played through it, failures and boxes included.
    const auto firstOpens = TicksOf(Op::Open, kFirst, true);
    ASSERT_GE(firstOpens.size(), 150u);
    EXPECT_GT(firstOpens.back(), kDay - kHour);
    EXPECT_GE(TicksOf(Op::Play, kSecond, true).size(), 150u);
    EXPECT_GE(sim.boxes().all().size(), 48u);
#ifdef AMBRIX_COUNTS_RESOURCES
    const auto heapGrowth =
        static_cast<std::int64_t>(last.heap) - static_cast<std::int64_t>(first.heap);
    const auto recordGrowth =
        static_cast<std::int64_t>(last.records) - static_cast<std::int64_t>(first.records);
    std::cout << "heap " << first.heap << " -> " << last.heap
              << " bytes, of which the platform's records " << first.records << " -> "
              << last.records << "; descriptors " << first.descriptors << " -> " << last.descriptors
              << "\n";
    // Slack for the allocator's rounding of the records and for which devices happen to be
    // open at the two moments; a leak of a few bytes a tick is over a megabyte.
    EXPECT_LE(heapGrowth - recordGrowth, 32 * 1024);
    EXPECT_EQ(last.descriptors, first.descriptors);
#else
    // This system gives no count of the heap and the descriptors: the day's schedule, above,
    // is what is checked here.
    (void)first;
    (void)last;
#endif
}

} // namespace
