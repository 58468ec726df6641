// The contract on the Win32 message loop, under Wine; the window is a message-only window of
// the loop's thread, closed by a WM_CLOSE posted from another thread.
#include "tests/loop/EventLoopContract.h"
#include "tests/loop/RealLoopFixture.h"

#include "platform/win32/EventLoopWin32.h"
#include "platform/win32/MessageWindowWin32.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace ambrix::test {
namespace {

class Win32LoopFixture final : public RealLoopFixture {
public:
    platform::EventLoop& loop() override { return loop_; }
    void beBusy(std::chrono::milliseconds span) override
    {
        // The span must not be negative: cast to an unsigned DWORD, -1 becomes 4294967295, which
        // Sleep takes as INFINITE.
        Sleep(static_cast<DWORD>(span.count()));
    }

    void makeWindow(std::function<void()> closeRequested) override
    {
        // The window's callback owns the test's handler, so no field has to keep it.
        window_ = std::make_unique<platform::win32::MessageWindowWin32>(
            loop_, [closeRequested = std::move(closeRequested)](UINT message, WPARAM, LPARAM) {
                // Both returns spell out the same type because the lambda's return type is deduced
                // from them; the 0 below tells Windows that WM_CLOSE was processed.
                if (message != WM_CLOSE)
                    return std::optional<LRESULT>();
                closeRequested();
                return std::optional<LRESULT>(0);
            });
    }

    std::uint64_t threadId() const override { return GetCurrentThreadId(); }

private:
    // Called on the arrival's thread: PostMessageA queues the message and returns without waiting,
    // and the handler runs on the thread that made the window.
    void sendClose() override { PostMessageA(window_->handle(), WM_CLOSE, 0, 0); }

    platform::win32::EventLoopWin32 loop_{
        [](std::string_view message) { ADD_FAILURE() << message; }};
    std::unique_ptr<platform::win32::MessageWindowWin32> window_;
};

INSTANTIATE_TEST_SUITE_P(Win32, EventLoopContract,
                         ::testing::Values(LoopBackend{
                             "Win32", [] { return std::make_unique<Win32LoopFixture>(); }}),
                         backendName);
INSTANTIATE_TEST_SUITE_P(Win32, EventLoopThreadContract,
                         ::testing::Values(LoopBackend{
                             "Win32", [] { return std::make_unique<Win32LoopFixture>(); }}),
                         backendName);

} // namespace
} // namespace ambrix::test
