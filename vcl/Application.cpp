/*
 * Holds the program's root object, which reads forms from resources, runs the event loop and
 * reports exceptions. CreateForm reads a form completely before FormCreated may make it the main
 * form, so a failed read leaves `mainForm_` as it was. Initialize belongs before the forms,
 * because a form's window takes its icon while the form is loaded.
 */
#include "vcl/Application.h"

#include "platform/ApplicationTitle.h"
#include "vcl/Form.h"

namespace vcl {

TApplication* Application = nullptr;

TApplication::TApplication(platform::Platform& platform)
    : TComponent(nullptr), platform_(platform), errorReport_(platform.messageBoxes())
{
    // The root has no owner to inherit an application from, so it names itself; components below
    // copy the pointer when created.
    SetApplication(this);
    if (Application == nullptr)
        Application = this;
}

TApplication::~TApplication()
{
    // The forms go while this is still whole: their components close players and stop timers
    // through it.
    DestroyComponents();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize()
{
    title_ = platform::applicationTitleFor(platform_.moduleFileName());
    icon_ = platform_.resources().find("MAINICON");
}

void TApplication::ReadForm(TForm& form)
{
    std::string resource = form.ClassName();
    for (char& c : resource) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    std::span<const std::byte> definition = platform_.resources().find(resource);
    if (definition.empty())
        throw EReadError("Resource " + resource + " not found");
    LoadForm(form, definition);
}

void TApplication::FormCreated(TForm& form)
{
    if (mainForm_ == nullptr)
        mainForm_ = &form;
}

void TApplication::Run()
{
    if (mainForm_ == nullptr || terminated_)
        return;
    mainForm_->Show();
    platform_.loop().run();
}

void TApplication::Terminate()
{
    if (terminated_)
        return;
    terminated_ = true;
    platform_.loop().quit();
}

void TApplication::HandleException(TObject* /*Sender*/)
{
    // Rethrowing recovers the type of the exception being handled; with none, `throw;` would end
    // the program.
    try {
        throw;
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        errorReport_.Show(title_, "Unknown exception");
    }
}

void TApplication::ShowException(const std::exception& e)
{
    errorReport_.Show(title_, e.what());
}

void TApplication::FormFocusEntered(TForm& form)
{
    if (focusedForm_ == &form)
        return;
    // Set before the handler, so that focus entering the same form again during OnActivate does
    // not activate it twice.
    focusedForm_ = &form;
    if (form.OnActivate) {
        try {
            form.OnActivate(&form);
        } catch (...) {
            HandleException(&form);
        }
    }
}

void TApplication::FormDestroyed(TForm& form)
{
    // Otherwise a later form at the same address would pass for the focused one and miss its
    // OnActivate.
    if (focusedForm_ == &form)
        focusedForm_ = nullptr;
    if (mainForm_ == &form)
        mainForm_ = nullptr;
}

} // namespace vcl
