/*
 * Probes for room by really taking six descriptors, one on /dev/null and five duplicates of it,
 * then closing whatever it got before answering.
 */
#include "platform/sound/pulse/DescriptorHeadroom.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform::sound {

namespace {

constexpr std::size_t kConnectionNeeds = 6;

} // namespace

bool descriptorsRunOut()
{
    std::array<int, kConnectionNeeds> taken{};
    std::size_t count = 0;
    bool runOut = false;
    for (; count < taken.size(); ++count) {
        taken[count] = count == 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC)
                                  : ::fcntl(taken[0], F_DUPFD_CLOEXEC, 0);
        if (taken[count] < 0) {
            // Read before the closes below can change errno; failures other than the two
            // descriptor limits give false.
            runOut = errno == EMFILE || errno == ENFILE;
            break;
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        ::close(taken[i]);
    return runOut;
}

} // namespace platform::sound
