/*
 * Shows error boxes and holds back a report whose text is already on screen.
 */
#include "vcl/ErrorReport.h"

#include "platform/MessageBoxService.h"

namespace vcl {

std::string ReportText(std::string message)
{
    // "Failed" becomes "Failed.", while "Failed." and "Failed!" stay as they are, since "!" sorts
    // before ".".
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

ErrorReport::ErrorReport(platform::MessageBoxService& boxes) : boxes_(boxes) {}

ErrorReport::~ErrorReport() = default;

void ErrorReport::Show(const std::string& title, const std::string& message)
{
    std::string text = ReportText(message);
    if (onScreen_->contains(text))
        return;
    // Entered before the box is shown, so that a repeat arriving during showError is held back.
    auto entry = onScreen_->insert(text).first;
    boxes_.showError(title, text, [onScreen = onScreen_.watch(), entry] {
        if (auto shown = onScreen.lock())
            shown->erase(entry);
    });
}

} // namespace vcl
