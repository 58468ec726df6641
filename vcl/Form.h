#pragma once

#include "platform/Window.h"
#include "vcl/Control.h"
#include "vcl/Graphics.h"
#include "vcl/Published.h"

#include <memory>
#include <string>

namespace vcl {

// A top-level window built from a stored definition. The window itself is created once the
// definition has been read, with the position, size, caption, colour and Enabled state read
// from it, and shown by Show().
class TForm : public TControl, private platform::WindowEvents {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // The class name that a stored definition gives for this form, e.g. "TForm1"; its
    // definition is the resource of that name in capitals.
    virtual std::string ClassName() const { return "TForm"; }
    // The fields and handlers that a stored definition binds to.
    virtual const PublishedMembers& Published() const;

    std::string Caption;
    TColor Color = clBtnFace;
    bool Enabled = true;
    TFont Font;
    bool OldCreateOrder = false;
    int PixelsPerInch = 96;
    int TextHeight = 13;
    TNotifyEvent OnActivate;

    void Show();
    // The main form's close ends the application; another form's close takes its window down.
    void Close();
    bool HasWindow() const { return window_ != nullptr; }

    void Loaded() override;
    const PropertyTable& Properties() const override;
    static const PropertyTable& ClassProperties();

private:
    void focusEntered() override;
    void closeRequested() override;

    std::unique_ptr<platform::Window> window_;
};

} // namespace vcl
