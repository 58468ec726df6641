/*
 * Takes snapshots of what the process holds, from /proc/self and malloc's own statistics, and
 * looks up which files its descriptors refer to. Counts are meant to be compared with each other,
 * since taking one opens descriptors itself.
 */
#include "tests/support/ProcessCounts.h"

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

namespace ambrix::test {

namespace {

// For /proc/self/fd the count includes the descriptor the iterator has open on the directory. It
// is there each time, so it cancels out in a comparison.
std::size_t entries(const char* dir)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir))
        ++count;
    return count;
}

} // namespace

ProcessCounts ProcessCounts::now()
{
    ProcessCounts c;
    c.descriptors = entries("/proc/self/fd");
    c.threads = entries("/proc/self/task");
    std::ifstream status("/proc/self/status");
    // The number follows the label after blanks and before " kB"; stoll skips the blanks and stops
    // at the unit.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            c.residentKb = std::stoll(line.substr(6));
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out the blocks malloc got by mmap, which hblkhd adds.
    c.heapBytes = static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    return c;
}

std::ostream& operator<<(std::ostream& out, const ProcessCounts& c)
{
    return out << c.descriptors << " descriptors, " << c.threads << " threads, " << c.residentKb
               << " kB resident, " << c.heapBytes / 1024 << " kB heap in use";
}

std::size_t descriptorsOn(const std::filesystem::path& file)
{
    std::error_code error;
    const auto wanted = std::filesystem::weakly_canonical(file, error);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        if (std::filesystem::read_symlink(entry.path(), error) == wanted && !error)
            ++count;
    return count;
}

std::string descriptorListing()
{
    std::string listing;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        listing +=
            entry.path().filename().string() + " -> " + (error ? "?" : target.string()) + "\n";
    }
    return listing;
}

} // namespace ambrix::test
