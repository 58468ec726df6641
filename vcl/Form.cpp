#include "vcl/Form.h"

#include "vcl/Application.h"
#include "vcl/PropertyTable.h"

namespace vcl {

TForm::TForm(TComponent* AOwner) : TControl(AOwner)
{
    App(); // a form needs an application above it: fail here, not later
}

TForm::~TForm()
{
    // The components go first, so that timers stop and players close while the window is
    // still there; the application forgets the form before it is gone.
    DestroyComponents();
    window_.reset();
    // App() does not throw here, as the constructor has already refused a form with no
    // application.
    App().FormDestroyed(*this);
}

const PublishedMembers& TForm::Published() const
{
    static const PublishedMembers none;
    return none;
}

void TForm::Loaded()
{
    TApplication& app = App();
    platform::WindowSpec params;
    params.outer = {Left, Top, Width, Height};
    params.caption = Caption;
    params.background = Color;
    params.enabled = Enabled;
    params.icon = app.Icon();
    // The form hands itself over as the receiver of the window's events, which is why the
    // destructor drops the window while the form is still whole.
    window_ = app.Platform().createWindow(params, *this);
}

void TForm::Show()
{
    // There is no window before Loaded, nor after Close on a form other than the main one.
    if (window_)
        window_->show();
}

void TForm::Close()
{
    // Terminate only quits the loop, so the main form's window stays until the form is destroyed.
    if (App().MainForm() == this)
        App().Terminate();
    else
        window_.reset();
}

void TForm::focusEntered()
{
    App().FormFocusEntered(*this);
}

void TForm::closeRequested()
{
    Close();
}

const PropertyTable& TForm::Properties() const
{
    return ClassProperties();
}

const PropertyTable& TForm::ClassProperties()
{
    static const std::map<std::string, TColor, std::less<>> colors = {
        {"clBtnFace", clBtnFace}, {"clWindowText", clWindowText}, {"clWindow", clWindow},
        {"clBlack", clBlack},     {"clWhite", clWhite},
    };
    static const std::map<std::string, TFontCharset, std::less<>> charsets = {
        {"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET}};
    static const PropertyTable table =
        PropertyTable::DerivedFrom(TControl::ClassProperties())
            .String<TForm>("Caption", [](TForm& f, std::string v) { f.Caption = std::move(v); })
            .Enumeration<TForm, TColor>(
                "Color", colors, [](TForm& f, TColor v) { f.Color = v; }, ColorFromStoredInteger)
            .Boolean<TForm>("Enabled", [](TForm& f, bool v) { f.Enabled = v; })
            .Enumeration<TForm, TFontCharset>(
                "Font.Charset", charsets, [](TForm& f, TFontCharset v) { f.Font.Charset = v; },
                [](int v) {
                    if (v < 0 || v > 255)
                        throw EReadError("integer value out of range");
                    return static_cast<TFontCharset>(v);
                })
            .Enumeration<TForm, TColor>(
                "Font.Color", colors, [](TForm& f, TColor v) { f.Font.Color = v; },
                ColorFromStoredInteger)
            .Integer<TForm>("Font.Height", [](TForm& f, int v) { f.Font.Height = v; })
            .String<TForm>("Font.Name", [](TForm& f, std::string v) { f.Font.Name = std::move(v); })
            .SetOf<TForm>("Font.Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
                          [](TForm& f, std::set<std::string> v) { f.Font.Style = std::move(v); })
            .Boolean<TForm>("OldCreateOrder", [](TForm& f, bool v) { f.OldCreateOrder = v; })
            .Event<TForm>("OnActivate",
                          [](TForm& f, TNotifyEvent v) { f.OnActivate = std::move(v); })
            .Integer<TForm>("PixelsPerInch", [](TForm& f, int v) { f.PixelsPerInch = v; })
            .Integer<TForm>("TextHeight", [](TForm& f, int v) { f.TextHeight = v; });
    return table;
}

} // namespace vcl
