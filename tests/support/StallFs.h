#pragma once

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ambrix::test {

// A FUSE file system of the tests' own (the test support's Python module ambrixtest.stallfs,
// run with the system's python3-fusepy) that shows a directory read-only and can be told to
// stop answering, as a network share does: opens or reads then hang until released. It is told
// so by a line on a pipe to its standard input and says the change is in force on a pipe from
// its standard output. Mounted by the constructor, which returns once the mount is there (throws
// std::runtime_error if it is not within a few seconds); released, unmounted and stopped by the
// destructor. Needs /dev/fuse and the right to mount (root does).
class StallFs {
public:
    enum class Stall { None, Open, Read };

    // `pythonPath`: the folder that holds the package ambrixtest.
    explicit StallFs(const std::filesystem::path& pythonPath);
    ~StallFs();
    StallFs(const StallFs&) = delete;
    StallFs& operator=(const StallFs&) = delete;

    // Where files are put (the test writes here) and where they are seen through the mount.
    const std::filesystem::path& source() const { return source_; }
    const std::filesystem::path& mount() const { return mount_; }

    // Returns once the file system has the new stall in force; throws std::runtime_error if it
    // does not say so in time.
    void stall(Stall what);
    // Whether a request (an open or read of a program) is held by the stall in force, or comes
    // to be within `within`.
    bool held(std::chrono::milliseconds within);

private:
    // One end of a pipe, closed with its owner.
    class PipeEnd {
    public:
        PipeEnd() = default;
        explicit PipeEnd(int fd) : fd_(fd) {}
        ~PipeEnd() { reset(); }
        PipeEnd(const PipeEnd&) = delete;
        PipeEnd& operator=(const PipeEnd&) = delete;
        PipeEnd& operator=(PipeEnd&& other) noexcept;
        int get() const { return fd_; }
        void reset();

    private:
        int fd_ = -1;
    };

    // Sends a command and gives its answer (none within `limit`).
    std::optional<std::string> ask(std::string_view command, std::chrono::milliseconds limit);
    // Sends a command that must be answered "ok"; throws std::runtime_error otherwise.
    void tell(std::string_view command);
    // The file system's next line, without its newline; none at the end of its output or when
    // no whole line comes within `limit`.
    std::optional<std::string> answer(std::chrono::milliseconds limit);
    void unmount();
    void removeFolder();

    std::filesystem::path dir_;
    std::filesystem::path source_;
    std::filesystem::path mount_;
    PipeEnd commands_; // to its standard input
    PipeEnd answers_; // from its standard output
    std::string unread_; // what it has written after the last whole line taken
    std::unique_ptr<ChildProcess> server_; // until unmounted
};

} // namespace ambrix::test
