#include "tests/mpeg/SoundTest.h"
#include "tests/support/ChildProcess.h"

#include <fstream>
#include <map>
#include <sstream>
#include <sys/wait.h>

namespace ambrix::test {
namespace {

// Under an address-space limit (ulimit -v) of 110 MB no shared memory pool can be mapped; at
// 200 MB ours can but the server's cannot. Either way the track is heard from the first open,
// and descriptors stay flat.
class MpegTightLimitsTest : public SoundTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MpegTightLimitsTest, TrackIsHeardFromTheFirstOpen)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under an address-space limit";
#endif
    const auto file = files_.mp3("a.mp3", {440, 20, 0.5}, {"--cbr", "-b", "128"});
    capture();
    const std::string out = files_.path("out.txt").string();
    const std::string err = files_.path("err.txt").string();
    ChildProcess player({AMBRIX_LIMITED_PLAY, file.string(), GetParam(), "12"},
                        {{}, {{1, out}, {2, err}}, {}});

    EXPECT_TRUE(waitUntilHeard(440, 0.25, 0.5, std::chrono::seconds(8)));
    const int status = player.wait();
    std::ifstream lines(out);
    std::stringstream all;
    all << lines.rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << all.str();

    // "tick <n> descriptors <count> <what>": the first open works, and the count holds.
    std::map<int, std::size_t> descriptors;
    std::istringstream text(all.str());
    std::string firstWhat;
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::string tick, label, what;
        int n = 0;
        std::size_t count = 0;
        words >> tick >> n >> label >> count >> what;
        descriptors[n] = count;
        if (n == 0)
            firstWhat = what;
    }
    EXPECT_EQ(firstWhat, "opened") << all.str();
    ASSERT_EQ(descriptors.size(), 12u) << all.str();
    EXPECT_EQ(descriptors[11], descriptors[1]) << all.str();
}

INSTANTIATE_TEST_SUITE_P(Megabytes, MpegTightLimitsTest, ::testing::Values("110", "200"));

} // namespace
} // namespace ambrix::test
