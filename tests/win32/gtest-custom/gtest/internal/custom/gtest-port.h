#pragma once

// GoogleTest's hook for platform customisation, found ahead of its own (empty) one.
//
// GoogleTest takes Windows for thread-safe and builds its Notification on std::mutex and
// std::condition_variable, which the win32 thread model of mingw-w64's libstdc++ does not have.
// This Notification stands in for it, on a Win32 event (GTestNotificationWin32.cpp, built into
// GoogleTest). No Windows header here: every test that includes GoogleTest includes this.
#if defined(_WIN32) && !defined(_GLIBCXX_HAS_GTHREADS)

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing::internal {

class Notification {
public:
    Notification();
    ~Notification();
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify();
    void WaitForNotification();

private:
    void* event_;
};

} // namespace testing::internal

#endif
