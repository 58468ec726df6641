/*
 * Runs the tests, then goes through googletest's results for skipped ones and turns any into a
 * failing exit status unless the environment allows them. The results are read after
 * RUN_ALL_TESTS() because they are filled in by the run.
 */
#include "tests/support/SkipVerdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace ambrix::test {

namespace {

std::vector<std::string> skippedTests()
{
    std::vector<std::string> names;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(t);
            // Tests left out by a filter have should_run() false and do not count as skipped.
            if (test.should_run() && test.result()->Skipped())
                names.push_back(std::string(suite.name()) + "." + test.name());
        }
    }
    return names;
}

} // namespace

int runAllTestsWithoutSkips()
{
    const int status = RUN_ALL_TESTS();
    const std::vector<std::string> skipped = skippedTests();
    if (skipped.empty())
        return status;
    const char* allow = std::getenv("AMBRIX_ALLOW_SKIPS");
    // Only the exact value "1" allows skips; the run's own status is then returned, so real
    // failures still fail.
    if (allow != nullptr && std::strcmp(allow, "1") == 0) {
        std::printf("%zu skipped test(s) allowed by AMBRIX_ALLOW_SKIPS=1\n", skipped.size());
        return status;
    }
    for (const std::string& name : skipped)
        std::printf("FAILED: %s skipped itself, so it did not run (AMBRIX_ALLOW_SKIPS=1 allows "
                    "that in a run by hand)\n",
                    name.c_str());
    std::fflush(stdout);
    // Fails the run even where status is 0, as googletest does not count a skip as a failure.
    return 1;
}

} // namespace ambrix::test
