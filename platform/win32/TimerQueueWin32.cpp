#include "platform/win32/TimerQueueWin32.h"

#include "platform/win32/MonotonicClockWin32.h"
#include "platform/win32/Win32Error.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform::win32 {

namespace {

using std::chrono::microseconds;

// A WM_TIMER may come up to one system timer tick early: SetTimer counts from the coarse tick
// count, which lags the performance counter. A tick that close to its grid point (or half its
// interval, if that is less) is due.
constexpr microseconds kEarlyTolerance{16000};

} // namespace

TimerQueueWin32::TimerQueueWin32(HWND window, UINT_PTR timerId)
    : window_(window), timerId_(timerId), grid_(kEarlyTolerance)
{
}

TimerQueueWin32::~TimerQueueWin32()
{
    KillTimer(window_, timerId_);
}

TimerQueueWin32::Id TimerQueueWin32::add(std::chrono::milliseconds interval, Tick tick)
{
    const microseconds step = std::max(microseconds(interval), microseconds(1000));
    const Id id = grid_.start(monotonicNow(), step, std::move(tick));
    intervals_.emplace(id, step);
    if (!rearm())
        throwLastError("cannot set a timer");
    return id;
}

void TimerQueueWin32::remove(Id id) noexcept
{
    grid_.stop(id);
    intervals_.erase(id);
    std::erase(batch_, id);
    // Cannot fail in a way that matters: at worst a WM_TIMER comes early and finds nothing due.
    rearm();
}

TimerQueueWin32::Busy TimerQueueWin32::busyFrom() const noexcept
{
    return {batchNumber_, monotonicNow()};
}

void TimerQueueWin32::busyUntilNow(const Busy& busy) noexcept
{
    if (!batch_.empty() && busy.batch == batchNumber_)
        batchClock_ += monotonicNow() - busy.began;
}

void TimerQueueWin32::formBatch(microseconds now)
{
    std::vector<std::pair<core::TimerGrid::Duration, Id>> due;
    for (const auto& [id, interval] : intervals_) {
        const auto deadline = grid_.deadline(id);
        if (deadline && *deadline <= now + std::min(kEarlyTolerance, interval / 2))
            due.emplace_back(*deadline, id);
    }
    std::sort(due.begin(), due.end()); // the earliest first; at one moment, in start order
    for (const auto& entry : due)
        batch_.push_back(entry.second);
    batchClock_ = now;
    ++batchNumber_;
}

std::shared_ptr<const core::TimerGrid::Task> TimerQueueWin32::takeNext(microseconds now)
{
    if (batch_.empty())
        formBatch(now);
    while (!batch_.empty()) {
        const Id id = batch_.front();
        batch_.pop_front();
        if (auto tick = grid_.take(id, batchClock_))
            return tick;
    }
    return nullptr;
}

void TimerQueueWin32::onTimer(const bool& stop)
{
    // One tick per call. The system makes WM_TIMER only when nothing else waits in the queue
    // (sent and posted messages, input, painting), so a tick still due after this one, or made
    // overdue by a slow handler, comes as the next WM_TIMER, behind whatever arrived meanwhile:
    // a close or a quit posted during a long handler is acted on before any other tick runs.
    if (!stop) {
        // The grid has moved the timer past the batch's clock before its tick runs, so that a
        // nested call (a modal box's loop) does not run it again, and re-armed for that, so that
        // the modal loop gets its WM_TIMER.
        if (const auto tick = takeNext(monotonicNow())) {
            if (!rearm())
                throwLastError("cannot set a timer");
            const Busy busy = busyFrom();
            (*tick)();
            busyUntilNow(busy);
        }
    }
    if (!rearm())
        throwLastError("cannot set a timer");
}

bool TimerQueueWin32::rearm()
{
    // A batch under way goes on at the next WM_TIMER, as soon as the system makes one.
    const auto due = batch_.empty() ? grid_.nextDeadline() : std::optional(monotonicNow());
    if (!due) {
        KillTimer(window_, timerId_);
        return true;
    }
    const auto wait =
        std::max(std::chrono::ceil<microseconds>(*due - monotonicNow()), microseconds(0));
    // Rounded up, so that the WM_TIMER does not come before the grid point.
    const auto ms = static_cast<UINT>(std::clamp<std::int64_t>(
        (wait.count() + 999) / 1000, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    return SetTimer(window_, timerId_, ms, nullptr) != 0;
}

} // namespace platform::win32
