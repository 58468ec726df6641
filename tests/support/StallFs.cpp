#include "StallFs.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ambrix::test {

namespace {

constexpr auto kMountTimeout = std::chrono::seconds(10);

bool mounted(const std::filesystem::path& dir)
{
    struct stat inner{};
    struct stat outer{};
    return ::stat(dir.c_str(), &inner) == 0 && ::stat(dir.parent_path().c_str(), &outer) == 0
        && inner.st_dev != outer.st_dev;
}

pid_t spawn(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int failed = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

} // namespace

StallFs::StallFs(const std::filesystem::path& script)
{
    std::string templ = (std::filesystem::temp_directory_path() / "ambrix-stallfs-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the file system");
    dir_ = templ;
    source_ = dir_ / "source";
    mount_ = dir_ / "mount";
    std::filesystem::create_directory(source_);
    std::filesystem::create_directory(mount_);
    // The system's Python, which has the system's python3-fusepy (a python3 earlier on PATH,
    // of a version manager, may not).
    const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    pid_ = spawn({python, script.string(), source_.string(), mount_.string()});
    if (pid_ < 0) {
        std::filesystem::remove_all(dir_);
        throw std::runtime_error("cannot start " + script.string());
    }
    // The mount shows as a new device on the directory; the script gives no other sign. A
    // script that dies (no FUSE here) ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + kMountTimeout;
    while (!mounted(mount_)) {
        int status = 0;
        if (std::chrono::steady_clock::now() > deadline || ::waitpid(pid_, &status, WNOHANG) == pid_) {
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
            std::filesystem::remove_all(dir_);
            throw std::runtime_error("the FUSE file system did not mount");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

StallFs::~StallFs()
{
    stall(Stall::None);
    unmount();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void StallFs::stall(Stall what)
{
    const char* word = what == Stall::Open ? "open" : what == Stall::Read ? "read" : "";
    // Written whole and renamed into place, so that the file system never reads half of it.
    const auto temp = source_ / ".stall.new";
    std::ofstream(temp) << word << '\n';
    std::filesystem::rename(temp, source_ / ".stall");
}

void StallFs::unmount()
{
    if (pid_ < 0)
        return;
    // A lazy unmount ends the script's loop once nothing is in use on it.
    if (const pid_t umount = spawn({"fusermount", "-u", "-z", mount_.string()}); umount > 0) {
        int status = 0;
        ::waitpid(umount, &status, 0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

} // namespace ambrix::test
