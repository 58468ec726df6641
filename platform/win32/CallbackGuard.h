#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace platform::win32 {

// Where an exception goes that reached a window procedure or another entry from the system.
// Unwinding into the system's own frames is undefined, so every such entry catches everything
// and hands it over here.
class CallbackFailureSink {
public:
    virtual void callbackFailed(std::string_view what) noexcept = 0;

protected:
    ~CallbackFailureSink() = default;
};

// Runs `body` for a callback from the system; what it throws goes to `sink` and `fallback` is
// returned instead.
template <class Result, class Body>
Result guardCallback(CallbackFailureSink& sink, Result fallback, Body&& body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& e) {
        sink.callbackFailed(e.what());
    } catch (...) {
        sink.callbackFailed("an unknown exception");
    }
    return fallback;
}

} // namespace platform::win32
