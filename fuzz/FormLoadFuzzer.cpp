// The real program started from any stored definition, on the simulated platform: it refuses
// the definition with EReadError, or it runs, and then it is closed after a few ticks of its
// timers. Either way it leaves no timer, device or window behind.
#include "platform/sim/SimPlatform.h"
#include "src/AmbrixPrj.h"
#include "vcl/Exceptions.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::sim::SimPlatform sim;
    sim.sim().addFile("Soundtrack.MP3", 300'000);
    sim.simResources().replace("TFORM1", std::string(reinterpret_cast<const char*>(data), size));
    // The timers' intervals come from the definition: a short run, in case they are tiny.
    sim.clock().at(3'500, [&sim] {
        for (const auto& window : sim.windows())
            if (!window->destroyed)
                window->requestClose();
    });
    sim.clock().setRunLimit(10'000);
    try {
        AmbrixPrj(sim);
    } catch (const vcl::EReadError&) {
    }
    check(sim.clock().activeTimers() == 0);
    check(sim.sim().openDevices() == 0);
    for (const auto& window : sim.windows())
        check(window->destroyed);
    return 0;
}
