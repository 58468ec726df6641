// Tests that need a process of their own: no display opened before them.
#include "fltk/DesktopFltk.h"

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace {

std::string constructionError()
{
    try {
        platform::DesktopFltk desktop;
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(NoDisplay, WithoutDisplaySetTheDesktopSaysSo)
{
    ::unsetenv("DISPLAY");
    EXPECT_EQ(constructionError(), "no display: DISPLAY is not set");
}

TEST(NoDisplay, ADisplayThatIsNotThereIsNamed)
{
    struct stat st {};
    ASSERT_NE(::stat("/tmp/.X11-unix/X65000", &st), 0) << "display :65000 exists here";
    ::setenv("DISPLAY", ":65000", 1);
    EXPECT_EQ(constructionError(), "cannot open display :65000");
}

// The X server goes away under a running loop: the process ends with status 1 and says which
// display it lost (fork: the child opens the display).
TEST(LostDisplay, EndsTheProcessWithAMessage)
{
    EXPECT_EXIT(
        {
            ambrix::test::XvfbServer server;
            server.exportDisplay();
            platform::DesktopFltk desktop;
            desktop.loop().post([&] { server.kill(); });
            desktop.loop().run();
        },
        ::testing::ExitedWithCode(1), "lost the connection to the X display :[0-9]+");
}

} // namespace
