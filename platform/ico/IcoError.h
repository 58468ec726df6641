#pragma once

#include <stdexcept>
#include <string>

namespace platform::ico {

// What is wrong with an .ico file that cannot be decoded. The message starts with "bad icon: ".
class IcoError : public std::runtime_error {
public:
    explicit IcoError(const std::string& what) : std::runtime_error("bad icon: " + what) {}
};

} // namespace platform::ico
