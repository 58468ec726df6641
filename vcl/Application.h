#pragma once

#include "platform/Platform.h"
#include "vcl/Component.h"
#include "vcl/ErrorReport.h"
#include "vcl/Exceptions.h"
#include "vcl/FormLoader.h"

#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <string>

namespace vcl {

class TForm;

// The application: the root of the component tree, the owner of the forms, the event loop's
// master and the default error report.
class TApplication : public TComponent {
public:
    explicit TApplication(platform::Platform& platform);
    ~TApplication() override;

    // Takes the application's title from the executable's file name and its icon from the
    // resource MAINICON.
    void Initialize();

    // Creates a form of class T from its stored definition, the resource named after its class
    // in capitals (TFORM1 for TForm1), and keeps it in `reference`. The first form created
    // becomes the main form. A definition that cannot be read raises EReadError, and nothing of
    // the form is left.
    template <class T>
    void CreateForm(T*& reference)
    {
        auto form = std::make_unique<T>(this);
        ReadForm(*form);
        reference = form.release();
        FormCreated(*reference);
    }

    // Shows the main form and dispatches events until the application is terminated (the main
    // form's close does that). Returns at once when there is no main form.
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Reports the exception being handled (call from a catch block) in the error report.
    void HandleException(TObject* Sender);
    void ShowException(const std::exception& e);

    const std::string& Title() const { return title_; }
    TForm* MainForm() const { return mainForm_; }
    std::span<const std::byte> Icon() const { return icon_; }
    platform::Platform& Platform() const { return platform_; }

    // From the forms: keyboard focus entered one; one is being destroyed.
    void FormFocusEntered(TForm& form);
    void FormDestroyed(TForm& form);

private:
    void ReadForm(TForm& form);
    void FormCreated(TForm& form);

    platform::Platform& platform_;
    ErrorReport errorReport_;
    std::string title_;
    std::span<const std::byte> icon_;
    TForm* mainForm_ = nullptr;
    // The form that keyboard focus last entered, as far as the application knows; a form
    // activates when focus enters it while this names another form or none.
    TForm* focusedForm_ = nullptr;
    bool terminated_ = false;
};

// The running application, as the program's entry knows it.
extern TApplication* Application;

} // namespace vcl
