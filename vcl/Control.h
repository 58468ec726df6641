#pragma once

#include "vcl/Component.h"

namespace vcl {

// A component with a place on a parent: a rectangle in the parent's client area, visibility
// and a tab position.
class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner) : TComponent(AOwner) {}

    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    bool Visible = true;
    int TabOrder = 0;

    TControl* Parent() const { return parent_; }
    void SetParent(TControl* parent) { parent_ = parent; }

    const PropertyTable& Properties() const override;
    static const PropertyTable& ClassProperties();

private:
    TControl* parent_ = nullptr;
};

} // namespace vcl
