/*
 * Starts a Win32 thread that waits on an event with the delay as its timeout: a timeout means run
 * the action, a signal means stop. The destructor sets the event and waits for the thread before
 * it closes the handles and frees the state that the thread reads.
 */
#include "tests/support/AlarmThread.h"

#include <stdexcept>
#include <utility>

#include <windows.h>

namespace ambrix::test {

struct AlarmThread::State {
    DWORD delay = 0;
    std::function<void()> action;
    Repeat repeat = Repeat::Once;
    HANDLE cancel = nullptr; // a manual-reset event
    HANDLE thread = nullptr;

    static DWORD WINAPI main(void* parameter)
    {
        auto* state = static_cast<State*>(parameter);
        // The event stays set once signalled, so a cancel made during the action ends the next
        // wait at once.
        while (WaitForSingleObject(state->cancel, state->delay) == WAIT_TIMEOUT) {
            state->action();
            if (state->repeat == Repeat::Once)
                break;
        }
        return 0;
    }
};

AlarmThread::AlarmThread(std::chrono::milliseconds delay, std::function<void()> action,
                         Repeat repeat)
    : state_(std::make_unique<State>())
{
    state_->delay = static_cast<DWORD>(delay.count());
    state_->action = std::move(action);
    state_->repeat = repeat;
    state_->cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (state_->cancel == nullptr)
        throw std::runtime_error("AlarmThread: CreateEvent failed");
    state_->thread = CreateThread(nullptr, 0, &State::main, state_.get(), 0, nullptr);
    if (state_->thread == nullptr) {
        // The destructor does not run when the constructor throws, so the event is closed here.
        CloseHandle(state_->cancel);
        throw std::runtime_error("AlarmThread: CreateThread failed");
    }
}

AlarmThread::~AlarmThread()
{
    SetEvent(state_->cancel);
    WaitForSingleObject(state_->thread, INFINITE);
    CloseHandle(state_->thread);
    CloseHandle(state_->cancel);
}

} // namespace ambrix::test
