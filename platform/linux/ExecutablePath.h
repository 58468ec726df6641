#pragma once

#include <optional>
#include <string>

namespace platform::linuxos {

// The running executable's path, as /proc/self/exe gives it; none when it cannot be read.
std::optional<std::string> executablePath();

} // namespace platform::linuxos
