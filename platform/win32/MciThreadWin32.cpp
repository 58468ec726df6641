#include "platform/win32/MciThreadWin32.h"

#include "platform/win32/CriticalSectionWin32.h"

#include <algorithm>
#include <cstdlib>

namespace platform::win32 {

struct MciThreadWin32::Shared {
    explicit Shared(MciSend s) : send(s) {}
    ~Shared()
    {
        if (wake != nullptr)
            CloseHandle(wake);
        if (answered != nullptr)
            CloseHandle(answered);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const MciSend send;
    HANDLE wake = CreateEventA(nullptr, FALSE, FALSE, nullptr); // a request, or the end
    HANDLE answered = CreateEventA(nullptr, TRUE, FALSE, nullptr); // the asker's result is there
    CriticalSectionWin32 lock;
    // Guarded by lock:
    Command command;
    Late late;
    bool requested = false; // taken by the thread when it starts on it
    bool busy = false; // from the request until it is answered, or done with late
    bool abandoned = false; // its asker waits no more: what it gives goes to late
    bool ending = false;
    Result result;
};

namespace {

// Whether the program is being closed: a close or the loop's end waits in the thread's queue.
bool closeWaiting()
{
    MSG msg;
    constexpr UINT peek = PM_NOREMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE;
    if (PeekMessageA(&msg, nullptr, WM_CLOSE, WM_CLOSE, peek) ||
        PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, peek))
        return true;
    return PeekMessageA(&msg, nullptr, WM_SYSCOMMAND, WM_SYSCOMMAND, peek) &&
           (msg.wParam & 0xFFF0) == SC_CLOSE;
}

// A command sent while a close waits already (one that gave up on an earlier command has left it
// there) is given this long.
constexpr DWORD kClosingBound = 100;

// Waits for `answered` for at most `bound` ms; false when it did not come, or a close came first.
// Woken by each message posted meanwhile, which it leaves in the queue.
bool waitForAnswer(HANDLE answered, DWORD bound)
{
    const DWORD start = GetTickCount();
    if (closeWaiting())
        bound = std::min(bound, kClosingBound);
    for (;;) {
        const DWORD spent = GetTickCount() - start;
        const DWORD left = spent >= bound ? 0 : bound - spent;
        const DWORD woken = MsgWaitForMultipleObjects(1, &answered, FALSE, left, QS_POSTMESSAGE);
        if (woken == WAIT_OBJECT_0)
            return true;
        if (woken != WAIT_OBJECT_0 + 1 || closeWaiting())
            return false;
    }
}

// A process that ends while MCI's thread is still inside a command that never returned would
// have Wine's MCI libraries detached under that thread, which can crash the ending: such a process
// ends without detaching them, as the ending's watchdog ends one.
void endWithoutDetaching()
{
    TerminateProcess(GetCurrentProcess(), 0);
}

} // namespace

MciThreadWin32::MciThreadWin32(MciSend sender, std::chrono::milliseconds bound)
    : shared_(std::make_shared<Shared>(sender)),
      bound_(static_cast<DWORD>(
          std::clamp<std::chrono::milliseconds::rep>(bound.count(), 0, INFINITE - 1)))
{
}

MciThreadWin32::~MciThreadWin32()
{
    if (thread_ == nullptr)
        return;
    bool busy = false;
    {
        CriticalSectionWin32::Lock lock(shared_->lock);
        shared_->ending = true;
        busy = shared_->busy;
    }
    SetEvent(shared_->wake);
    if (!busy)
        WaitForSingleObject(thread_, INFINITE); // idle: it ends at once
    else
        std::atexit(&endWithoutDetaching);
    CloseHandle(thread_);
}

bool MciThreadWin32::started()
{
    if (thread_ != nullptr)
        return true;
    if (shared_->wake == nullptr || shared_->answered == nullptr)
        return false;
    auto* shared = new std::shared_ptr<Shared>(shared_);
    thread_ = CreateThread(nullptr, 0, &MciThreadWin32::serve, shared, 0, nullptr);
    if (thread_ == nullptr)
        delete shared;
    return thread_ != nullptr;
}

MciThreadWin32::Result MciThreadWin32::send(Command command, Late late)
{
    return send(std::chrono::milliseconds(bound_), std::move(command), std::move(late));
}

MciThreadWin32::Result MciThreadWin32::send(std::chrono::milliseconds bound, Command command,
                                            Late late)
{
    {
        CriticalSectionWin32::Lock lock(shared_->lock);
        if (shared_->busy)
            return {kMciNotResponding, 0, true}; // the last one is still stuck in MCI
    }
    if (!started())
        return {MCIERR_OUT_OF_MEMORY, 0,
                true}; // no thread to be had: tried again by the next command
    {
        CriticalSectionWin32::Lock lock(shared_->lock);
        shared_->command = std::move(command);
        shared_->late = std::move(late);
        shared_->requested = true;
        shared_->busy = true;
        shared_->abandoned = false;
        ResetEvent(shared_->answered);
    }
    SetEvent(shared_->wake);
    waitForAnswer(shared_->answered, static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(
                                         bound.count(), 0, bound_)));
    CriticalSectionWin32::Lock lock(shared_->lock);
    if (!shared_->busy)
        return shared_->result; // answered, perhaps just as the wait ended
    shared_->abandoned = true;
    return {kMciNotResponding, 0};
}

DWORD WINAPI MciThreadWin32::serve(void* parameter)
{
    const std::unique_ptr<std::shared_ptr<Shared>> owned(
        static_cast<std::shared_ptr<Shared>*>(parameter));
    Shared& shared = **owned;
    for (;;) {
        WaitForSingleObject(shared.wake, INFINITE);
        Command command;
        Late late;
        {
            CriticalSectionWin32::Lock lock(shared.lock);
            if (!shared.requested) {
                if (shared.ending)
                    return 0;
                continue;
            }
            shared.requested = false;
            command = std::move(shared.command);
            late = std::move(shared.late);
        }
        const Result result = command(shared.send);
        bool isLate = false;
        {
            CriticalSectionWin32::Lock lock(shared.lock);
            isLate = shared.abandoned || shared.ending;
            if (!isLate) {
                shared.result = result;
                shared.busy = false;
                SetEvent(shared.answered);
            }
        }
        if (isLate) {
            // Nobody waits for it (an open's device: nobody has its id), and only once this is
            // done may the next command start.
            if (late)
                late(shared.send, result);
            CriticalSectionWin32::Lock lock(shared.lock);
            shared.busy = false;
            shared.abandoned = false;
            if (shared.ending)
                return 0;
        }
    }
}

} // namespace platform::win32
