#include "TimerQueueWin32.h"

#include "MonotonicClockWin32.h"
#include "Win32Error.h"

#include <algorithm>

namespace platform {

namespace {

using std::chrono::microseconds;

// A WM_TIMER may come up to one system timer tick early: SetTimer counts from the coarse tick
// count, which lags the performance counter. A tick that close to its grid point is due.
constexpr microseconds kEarlyTolerance{16000};

microseconds tolerance(microseconds interval)
{
    return std::min(kEarlyTolerance, interval / 2);
}

} // namespace

TimerQueueWin32::TimerQueueWin32(HWND window, UINT_PTR timerId) : window_(window), timerId_(timerId)
{
}

TimerQueueWin32::~TimerQueueWin32()
{
    KillTimer(window_, timerId_);
}

TimerQueueWin32::Id TimerQueueWin32::add(std::chrono::milliseconds interval, Tick tick)
{
    const microseconds step = std::max(microseconds(interval), microseconds(1000));
    entries_.push_back(std::make_shared<Entry>(Entry{nextId_, monotonicNow(), step, 1, std::move(tick)}));
    if (!rearm())
        throwLastError("cannot set a timer");
    return nextId_++;
}

void TimerQueueWin32::remove(Id id) noexcept
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
    if (it == entries_.end())
        return;
    (*it)->removed = true;
    entries_.erase(it);
    // Cannot fail in a way that matters: at worst a WM_TIMER comes early and finds nothing due.
    rearm();
}

std::shared_ptr<TimerQueueWin32::Entry> TimerQueueWin32::earliestDue(microseconds now) const
{
    std::shared_ptr<Entry> best;
    for (const auto& e : entries_) {
        if (e->due() > now + tolerance(e->interval))
            continue;
        if (!best || e->due() < best->due()) // strict: the earlier started wins a tie
            best = e;
    }
    return best;
}

void TimerQueueWin32::onTimer(const bool& stop)
{
    // One tick per call. The system makes WM_TIMER only when nothing else waits in the queue
    // (sent and posted messages, input, painting), so a tick still due after this one, or made
    // overdue by a slow handler, comes as the next WM_TIMER, behind whatever arrived meanwhile:
    // a close or a quit posted during a long handler is acted on before any other tick runs.
    if (!stop) {
        const microseconds now = monotonicNow();
        if (const std::shared_ptr<Entry> entry = earliestDue(now)) {
            // Moved past `now` before its tick runs, so that a nested call (a modal box's loop)
            // does not run it again, and a tick overrun by a slow handler comes once, late, with
            // the grid points that have passed skipped. A grid point still ahead stays, however
            // close: a tick that came late behind another one must not cost the next its turn.
            const std::int64_t passed = (now - entry->start) / entry->interval;
            entry->next = std::max(entry->next + 1, passed + 1);
            if (!rearm())
                throwLastError("cannot set a timer");
            entry->tick();
        }
    }
    if (!rearm())
        throwLastError("cannot set a timer");
}

bool TimerQueueWin32::rearm()
{
    if (entries_.empty()) {
        KillTimer(window_, timerId_);
        return true;
    }
    microseconds due = entries_.front()->due();
    for (const auto& e : entries_)
        due = std::min(due, e->due());
    const microseconds wait = std::max(due - monotonicNow(), microseconds(0));
    // Rounded up, so that the WM_TIMER does not come before the grid point.
    const auto ms = static_cast<UINT>(std::clamp<std::int64_t>((wait.count() + 999) / 1000,
                                                               USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    return SetTimer(window_, timerId_, ms, nullptr) != 0;
}

} // namespace platform
