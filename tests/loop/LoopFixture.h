#pragma once

#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <source_location>
#include <sstream>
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

    // Expects `at`, a time measured on the loop, within slack() of `due`, the contract's time.
    void expectNear(double at, double due, const std::string& what,
                    std::source_location where = std::source_location::current())
    {
        expectTime(at, due, slack(), slack(), what, where);
    }
    // Expects `at` at most `span` after `since`.
    void expectWithin(double at, double since, double span, const std::string& what,
                      std::source_location where = std::source_location::current())
    {
        expectTime(at, since, std::numeric_limits<double>::infinity(), span, what, where);
    }

    // The checks above that a stall of the machine forgave, one line each.
    const std::vector<std::string>& forgiven() const { return forgiven_; }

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

protected:
    // How long the machine had not run this process when it went on at `to`, counted from
    // `from` at the earliest (StallDetector::stalledUntil()); never on the simulation.
    virtual double stalledUntil(double /*from*/, double /*to*/) const { return 0; }

private:
    // A time later than the contract allows passes only where the machine had stalled the
    // process, from `due` on, until then, for at least as long as it missed by; an early time
    // never.
    void expectTime(double at, double due, double early, double late, const std::string& what,
                    const std::source_location& where)
    {
        const double miss = at - (due + late);
        if (at >= due - early && miss <= 0)
            return;
        std::ostringstream text;
        text << what << ": at " << at << " ms, ";
        if (miss <= 0) {
            text << due - at << " ms early (" << early << " ms allowed)";
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text.str();
            return;
        }
        const double stalled = stalledUntil(due, at);
        text << at - due << " ms late (" << late << " ms allowed); the machine had stalled the"
             << " process for " << stalled << " ms of that time until then";
        if (stalled >= miss)
            forgiven_.push_back(text.str());
        else
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << text.str();
    }

    std::vector<std::string> forgiven_;
};

// A backend, as the suite is instantiated with it.
struct LoopBackend {
    std::string name;
    std::function<std::unique_ptr<LoopFixture>()> make;
};

} // namespace ambrix::test
