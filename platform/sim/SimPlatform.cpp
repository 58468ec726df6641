/*
 * Looks resources up among the replacements before the embedded ones, and creates windows whose
 * records are shared with the test.
 */
#include "platform/sim/SimPlatform.h"

namespace platform::sim {

std::span<const std::byte> SimResources::find(std::string_view name) const
{
    auto it = replaced_.find(name);
    // The span views the stored string, so replacing that name again can invalidate it.
    if (it != replaced_.end())
        return std::as_bytes(std::span(it->second.data(), it->second.size()));
    return embedded_.find(name);
}

SimPlatform::SimPlatform() = default;
SimPlatform::~SimPlatform() = default;

std::unique_ptr<Window> SimPlatform::createWindow(const WindowSpec& params, WindowEvents& events)
{
    auto record = std::make_shared<SimWindowRecord>();
    record->params = params;
    // Borrowed; SimWindow's destructor clears it.
    record->events = &events;
    windows_.push_back(record);
    return std::make_unique<SimWindow>(record);
}

} // namespace platform::sim
