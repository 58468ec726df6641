// The contract on the FLTK desktop's loop, against a private Xvfb; the window is closed by
// another X client, as a window manager closes it.
#include "tests/loop/EventLoopContract.h"
#include "tests/loop/RealLoopFixture.h"

#include "platform/fltk/DesktopFltk.h"

#include "tests/support/FltkLoopSupport.h"

#include <gtest/gtest.h>

#include "tests/support/XProbe.h" // after GoogleTest: Xlib's macros (None, Bool) would break it

#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace ambrix::test {
namespace {

// The fixture itself receives its window's events, so a close that reaches the window comes back
// through closeRequested() to the handler the test gave.
class FltkLoopFixture final : public RealLoopFixture, private platform::WindowEvents {
public:
    platform::EventLoop& loop() override { return desktop_.loop(); }
    // Called from a handler, the sleep holds the loop's own thread, so nothing else is dispatched
    // meanwhile.
    void beBusy(std::chrono::milliseconds span) override { std::this_thread::sleep_for(span); }

    void makeWindow(std::function<void()> closeRequested) override
    {
        closeRequested_ = std::move(closeRequested);
        platform::WindowSpec params;
        params.outer = {10, 10, 120, 30};
        params.caption = "LoopContract";
        window_ = desktop_.createWindow(params, *this);
        window_->show();
        // The lookup below asks the X server as another client, which can find the window only
        // once FLTK's requests have got there.
        syncFltk();
        xWindow_ = XProbe().findByName("LoopContract");
        // With 0, sendClose() would have no window to address. The assertion leaves makeWindow(),
        // not the test that called it.
        ASSERT_NE(xWindow_, 0u);
    }

    std::uint64_t threadId() const override
    {
        return std::hash<std::thread::id>()(std::this_thread::get_id());
    }

private:
    // Runs on the arrival's thread, hence a probe of its own rather than a call into FLTK.
    void sendClose() override { XProbe().sendDeleteWindow(xWindow_); }
    void focusEntered() override {}
    void closeRequested() override { closeRequested_(); }

    // Declared before window_, so the window is destroyed first, while its desktop still exists.
    platform::fltk::DesktopFltk desktop_;
    std::function<void()> closeRequested_;
    std::unique_ptr<platform::Window> window_;
    ::Window xWindow_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Fltk, EventLoopContract,
                         ::testing::Values(LoopBackend{
                             "Fltk", [] { return std::make_unique<FltkLoopFixture>(); }}),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Fltk, EventLoopThreadContract,
                         ::testing::Values(LoopBackend{
                             "Fltk", [] { return std::make_unique<FltkLoopFixture>(); }}),
                         backendName);

} // namespace
} // namespace ambrix::test
