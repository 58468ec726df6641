#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

// The base of every failure the layer raises. What it carries is the text the error report
// shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A media player operation failed; the message is the media service's text for the failure.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};

// A stored form definition could not be read; the message names the line, the object and the
// property where that applies.
class EReadError : public Exception {
public:
    using Exception::Exception;
};

// A component was used outside what it supports (for example with no application above it).
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

} // namespace vcl
