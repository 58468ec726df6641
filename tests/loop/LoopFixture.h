#pragma once

#include "platform/EventLoop.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ambrix::test {

// Something arranged to arrive from outside the loop's thread. Destroying it waits for it if
// it is under way, and cancels it if it has not begun.
class Arrival {
public:
    virtual ~Arrival() = default;
};

// One backend's event loop, as the contract suite (EventLoopContract.h) drives it.
class LoopFixture {
public:
    using Task = platform::EventLoop::Task;

    virtual ~LoopFixture() = default;

    virtual platform::EventLoop& loop() = 0;

    // Milliseconds on the loop's clock: virtual on the simulation, real elsewhere.
    virtual double now() = 0;
    // How far a time measured on a real loop may lie from the one the contract gives, as a
    // guard against gross faults only (a drifting grid, a missed wake-up); 0 on the simulation.
    virtual double slack() const = 0;

    // Keeps the handler that calls it busy for `span`: the loop's thread does nothing else.
    virtual void beBusy(std::chrono::milliseconds span) = 0;

    // Runs the loop until something quits it, failing the test if `limit` passes first.
    virtual void run(std::chrono::milliseconds limit) = 0;

    // Posts `tasks`, in order, from outside the loop's thread, `delay` from now.
    [[nodiscard]] virtual std::unique_ptr<Arrival> postFromOutside(std::chrono::milliseconds delay,
                                                                   std::vector<Task> tasks) = 0;

    // Makes a window of the backend whose close request calls `closeRequested`; then
    // closeFromOutside() asks it to close, as the desktop does, `delay` from now.
    virtual void makeWindow(std::function<void()> closeRequested) = 0;
    [[nodiscard]] virtual std::unique_ptr<Arrival>
    closeFromOutside(std::chrono::milliseconds delay) = 0;

    // An id of the calling thread.
    virtual std::uint64_t threadId() const = 0;
};

// A backend, as the suite is instantiated with it.
struct LoopBackend {
    std::string name;
    std::function<std::unique_ptr<LoopFixture>()> make;
};

} // namespace ambrix::test
