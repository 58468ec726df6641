#include "platform/win32/PlatformWin32.h"
#include "platform/ApplicationTitle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlatformWin32, TheModuleFileNameHasNoDirectory)
{
    const platform::win32::PlatformWin32 platform;
    EXPECT_EQ(platform.moduleFileName(), AMBRIX_TEST_EXE);
}

// The rule itself is the portable one, tested with the layer.
TEST(PlatformWin32, TheApplicationTitleIsMadeFromTheExecutablesFileName)
{
    const platform::win32::PlatformWin32 platform;
    EXPECT_EQ(platform.applicationTitle(), platform::applicationTitleFor(AMBRIX_TEST_EXE));
    EXPECT_EQ(platform.applicationTitle(), "win32_resources_tests");
}

} // namespace
