#include "ErrorReport.h"

#include "MessageBoxService.h"

namespace vcl {

std::string ApplicationTitleFor(std::string_view moduleFileName)
{
    std::string title(moduleFileName.substr(0, moduleFileName.find('.')));
    for (std::size_t i = 1; i < title.size(); ++i) {
        const char c = title[i];
        if (c >= 'A' && c <= 'Z')
            title[i] = static_cast<char>(c - 'A' + 'a');
    }
    return title;
}

std::string ReportText(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

ErrorReport::ErrorReport(platform::MessageBoxService& boxes)
    : boxes_(boxes), onScreen_(std::make_shared<std::set<std::string>>())
{
}

ErrorReport::~ErrorReport() = default;

void ErrorReport::Show(const std::string& title, const std::string& message)
{
    std::string text = ReportText(message);
    if (onScreen_->contains(text))
        return;
    auto entry = onScreen_->insert(text).first;
    std::weak_ptr<std::set<std::string>> onScreen = onScreen_;
    boxes_.showError(title, text, [onScreen, entry] {
        if (auto shown = onScreen.lock())
            shown->erase(entry);
    });
}

} // namespace vcl
