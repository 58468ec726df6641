#include "tests/support/StallFs.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <vector>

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

const ChildProcess::Options kNoInput{{}, {{0, "/dev/null"}}, {}};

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
    try {
        script_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{python, script.string(), source_.string(), mount_.string()},
            kNoInput);
    } catch (const std::runtime_error&) {
        std::filesystem::remove_all(dir_);
        throw;
    }
    // The mount shows as a new device on the directory; the script gives no other sign. A
    // script that dies (no FUSE here) ends the wait.
    const auto deadline = std::chrono::steady_clock::now() + kMountTimeout;
    while (!mounted(mount_)) {
        if (std::chrono::steady_clock::now() > deadline ||
            script_->wait(std::chrono::milliseconds(20))) {
            script_.reset(); // killed if it still runs
            std::filesystem::remove_all(dir_);
            throw std::runtime_error("the FUSE file system did not mount");
        }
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
    if (!script_)
        return;
    // A lazy unmount ends the script's loop once nothing is in use on it.
    try {
        ChildProcess({"fusermount", "-u", "-z", mount_.string()}, kNoInput).wait();
    } catch (const std::runtime_error&) {
    }
    script_->wait(std::chrono::seconds(5));
    script_.reset(); // killed if it still runs
}

} // namespace ambrix::test
