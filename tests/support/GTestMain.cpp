// The main() of every GoogleTest program in the suite that needs nothing of its own.
#include "tests/support/SkipVerdict.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return ambrix::test::runAllTestsWithoutSkips();
}
