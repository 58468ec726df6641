/*
 * Runs the GoogleTest program with a global environment, which GoogleTest sets up before the tests
 * and deletes itself.
 */
#include "tests/support/SkipVerdict.h"
#include "tests/support/XvfbEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ambrix::test::XvfbEnvironment);
    return ambrix::test::runAllTestsWithoutSkips();
}
