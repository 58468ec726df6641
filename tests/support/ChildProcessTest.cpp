/*
 * Checks ChildProcess against real programs: what a child inherits, how it is waited for and
 * signalled, and what happens when it cannot start. Each test gets a new temporary directory,
 * removed afterwards, where a child's output can be redirected and read back once the child has
 * ended.
 */
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ambrix::test {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

class ChildProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so it needs a modifiable string.
        std::string templ =
            (std::filesystem::temp_directory_path() / "ambrix-child-XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// Descriptors of the test that are not close-on-exec reach the child only when asked for; the
// environment is the test's with the given entries replacing its own.
TEST_F(ChildProcessTest, GetsOnlyTheAskedDescriptorsAndTheGivenEnvironment)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0); // inheritable
    // Opened without close-on-exec and left out of keep, so it must not show up in the child's
    // list.
    const int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    ASSERT_EQ(::setenv("AMBRIX_CHILD_TEST", "the test's", 1), 0);
    const auto out = dir_ / "out.txt";

    // $$ is the shell's own pid, so the listing shows what the shell was given and not what ls
    // opens for itself. Of the pipe, only the write end is asked for; the read end must be
    // missing. A single line from grep shows that the variable was replaced and not added a second
    // time.
    ChildProcess child({"sh", "-c", "ls /proc/$$/fd; env | grep '^AMBRIX_CHILD_TEST='"},
                       {{"AMBRIX_CHILD_TEST=the child's"}, {{1, out.string()}}, {pipe[1]}});
    const int status = child.wait();
    ::close(pipe[0]);
    ::close(pipe[1]);
    ::close(stray);
    ::unsetenv("AMBRIX_CHILD_TEST");

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readAll(out),
              "0\n1\n2\n" + std::to_string(pipe[1]) + "\nAMBRIX_CHILD_TEST=the child's\n");
}

TEST_F(ChildProcessTest, WaitsWithALimitAndEndsItByPid)
{
    ChildProcess sleeper({"sleep", "60"});
    // The program sleeps for far longer than 50 ms, so the limit has to end this wait.
    EXPECT_EQ(sleeper.wait(std::chrono::milliseconds(50)), std::nullopt);
    sleeper.kill(SIGTERM);
    // The 30 seconds only bound a failure; the wait returns as soon as the signal has ended the
    // process.
    const std::optional<int> status = sleeper.wait(std::chrono::seconds(30));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << *status;
    EXPECT_EQ(sleeper.wait(std::chrono::milliseconds(0)), status); // reaped once, kept
    sleeper.kill(SIGKILL); // no process to reach

    // Its input is empty: the read fails.
    ChildProcess exiting({"sh", "-c", "read line || exit 3"}, {{}, {{0, "/dev/null"}}, {}});
    const int exited = exiting.wait();
    EXPECT_TRUE(WIFEXITED(exited) && WEXITSTATUS(exited) == 3) << exited;
}

TEST_F(ChildProcessTest, AProgramThatCannotStartThrows)
{
    // The first has a name that PATH lookup does not find; the second has no name at all and is
    // refused before any spawn.
    EXPECT_THROW(ChildProcess({"ambrix-no-such-program"}), std::runtime_error);
    EXPECT_THROW(ChildProcess({}), std::runtime_error);
}

} // namespace
} // namespace ambrix::test
