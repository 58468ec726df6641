#include "tests/support/ProcessCounts.h"

#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>

namespace ambrix::test {

namespace {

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
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            c.residentKb = std::stoll(line.substr(6));
    const struct mallinfo2 info = mallinfo2();
    c.heapBytes = static_cast<std::int64_t>(info.uordblks + info.hblkhd);
    return c;
}

std::ostream& operator<<(std::ostream& out, const ProcessCounts& c)
{
    return out << c.descriptors << " descriptors, " << c.threads << " threads, " << c.residentKb
               << " kB resident, " << c.heapBytes / 1024 << " kB heap in use";
}

} // namespace ambrix::test
