#include "ModuleWin32.h"
#include "PlatformWin32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlatformWin32, TheModuleFileNameHasNoDirectory)
{
    const platform::PlatformWin32 platform;
    EXPECT_EQ(platform.moduleFileName(), AMBRIX_TEST_EXE);
}

TEST(PlatformWin32, TheApplicationTitleIsTheFileNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    struct Case {
        const char* file;
        const char* title;
    };
    const std::vector<Case> cases{
        {"AmbrixPrj.exe", "Ambrixprj"}, {"AMBRIXPRJ.EXE", "Ambrixprj"}, {"ambrix.Prj.exe", "ambrix"},
        {"x.exe", "x"},                 {"NoDot", "Nodot"},             {".exe", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::defaultApplicationTitle(c.file), c.title) << c.file;
    const platform::PlatformWin32 platform;
    EXPECT_EQ(platform.applicationTitle(), platform::defaultApplicationTitle(AMBRIX_TEST_EXE));
}

} // namespace
