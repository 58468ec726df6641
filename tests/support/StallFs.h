#pragma once

#include "tests/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>

namespace ambrix::test {

// A FUSE file system of the test's own (the Python script given, run with python3-fusepy) that
// shows a directory read-only and can be told to stop answering, as a network share does:
// opens or reads then hang until released. Mounted by the constructor, which returns once the
// mount is there (throws std::runtime_error if it is not within a few seconds); released,
// unmounted and stopped by the destructor. Needs /dev/fuse and the right to mount (root does).
class StallFs {
public:
    enum class Stall { None, Open, Read };

    explicit StallFs(const std::filesystem::path& script);
    ~StallFs();
    StallFs(const StallFs&) = delete;
    StallFs& operator=(const StallFs&) = delete;

    // Where files are put (the test writes here) and where they are seen through the mount.
    const std::filesystem::path& source() const { return source_; }
    const std::filesystem::path& mount() const { return mount_; }

    void stall(Stall what);

private:
    void unmount();

    std::filesystem::path dir_;
    std::filesystem::path source_;
    std::filesystem::path mount_;
    std::unique_ptr<ChildProcess> script_; // until unmounted
};

} // namespace ambrix::test
