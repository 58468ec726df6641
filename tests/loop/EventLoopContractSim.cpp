// The contract on the simulated loop: virtual time, exact.
#include "tests/loop/EventLoopContract.h"

#include "platform/sim/SimPlatform.h"

#include <memory>
#include <utility>

namespace ambrix::test {
namespace {

// Needs no second thread: what would arrive from outside is put on the clock as an event, and
// beBusy() moves the clock instead of sleeping.
class SimLoopFixture final : public LoopFixture, private platform::WindowEvents {
public:
    platform::EventLoop& loop() override { return sim_.clock(); }
    double now() override { return static_cast<double>(sim_.clock().now()); }
    // A task due at 100 and run at 101 misses by 1, and with no stall to excuse it the check
    // fails.
    double slack() const override { return 0; }
    void beBusy(std::chrono::milliseconds span) override { sim_.clock().advanceBy(span.count()); }

    void run(std::chrono::milliseconds limit) override
    {
        // The limit in virtual time, as an event that outlives the run but acts only in it.
        struct Run {
            bool ended = false;
            bool limitReached = false;
        };
        // Shared with the limit's event, which may still be queued when run() returns and would
        // otherwise refer to a dead local.
        auto run = std::make_shared<Run>();
        platform::sim::SimClock& clock = sim_.clock();
        clock.at(clock.now() + limit.count(), [&clock, run] {
            // With a limit of 1000 set at 0 and a quit at 200, a later run that passes 1000 meets
            // this event, which must not quit it.
            if (run->ended)
                return;
            run->limitReached = true;
            clock.quit();
        });
        // Marks the run as ended on an exception from clock.run() too.
        struct EndOfRun {
            Run& run;
            ~EndOfRun() { run.ended = true; }
        } endOfRun{*run};
        clock.run();
        if (run->limitReached)
            ADD_FAILURE() << "the loop was not quit in time";
    }

    // A post from another thread at a virtual moment is an event due then.
    std::unique_ptr<Arrival> postFromOutside(std::chrono::milliseconds delay,
                                             std::vector<Task> tasks) override
    {
        // The tasks share one due time, so their order rests on the clock keeping the order of
        // insertion.
        for (Task& task : tasks)
            sim_.clock().at(sim_.clock().now() + delay.count(), std::move(task));
        return std::make_unique<Arrival>();
    }

    void makeWindow(std::function<void()> closeRequested) override
    {
        closeRequested_ = std::move(closeRequested);
        window_ = sim_.createWindow(platform::WindowSpec{}, *this);
        window_->show();
    }
    std::unique_ptr<Arrival> closeFromOutside(std::chrono::milliseconds delay) override
    {
        // The window is picked now, not when the event fires, so makeWindow() must come first.
        sim_.clock().at(sim_.clock().now() + delay.count(),
                        [record = sim_.windows().back()] { record->requestClose(); });
        return std::make_unique<Arrival>();
    }

    // One constant is enough where handlers and test share a thread.
    std::uint64_t threadId() const override { return 0; }

private:
    void focusEntered() override {}
    void closeRequested() override { closeRequested_(); }

    // Outlives window_, which is declared later and so destroyed earlier.
    platform::sim::SimPlatform sim_;
    std::function<void()> closeRequested_;
    std::unique_ptr<platform::Window> window_;
};

INSTANTIATE_TEST_SUITE_P(Sim, EventLoopContract,
                         ::testing::Values(LoopBackend{
                             "Sim", [] { return std::make_unique<SimLoopFixture>(); }}),
                         backendName);

} // namespace
} // namespace ambrix::test
