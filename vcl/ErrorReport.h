#pragma once

#include "platform/WeaklyShared.h"

#include <set>
#include <string>

namespace platform {
class MessageBoxService;
}

namespace vcl {

// The text an error box shows for a message: the message, with "." appended when its last
// character sorts after ".".
std::string ReportText(std::string message);

// The application's error report: a modal error box for each failure. Ticks go on while a box
// is up, so a failure that repeats would stack box upon box; a report whose text equals that
// of a box still on screen shows none, and one with a different text gets its own.
class ErrorReport {
public:
    explicit ErrorReport(platform::MessageBoxService& boxes);
    ~ErrorReport();
    ErrorReport(const ErrorReport&) = delete;
    ErrorReport& operator=(const ErrorReport&) = delete;

    void Show(const std::string& title, const std::string& message);

private:
    platform::MessageBoxService& boxes_;
    // Shared with the boxes' dismissal callbacks, which may outlive this report.
    platform::WeaklyShared<std::set<std::string>> onScreen_;
};

} // namespace vcl
