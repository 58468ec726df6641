/*
 * Publishes a control's rectangle, visibility and tab position as properties a stored definition
 * can set, added to those of TComponent.
 */
#include "vcl/Control.h"

#include "vcl/PropertyTable.h"

namespace vcl {

const PropertyTable& TControl::Properties() const
{
    return ClassProperties();
}

const PropertyTable& TControl::ClassProperties()
{
    // Built once, on first use; TForm derives its own table from this one.
    static const PropertyTable table =
        PropertyTable::DerivedFrom(TComponent::ClassProperties())
            .Integer<TControl>("Left", [](TControl& c, int v) { c.Left = v; })
            .Integer<TControl>("Top", [](TControl& c, int v) { c.Top = v; })
            .Integer<TControl>("Width", [](TControl& c, int v) { c.Width = v; })
            .Integer<TControl>("Height", [](TControl& c, int v) { c.Height = v; })
            .Boolean<TControl>("Visible", [](TControl& c, bool v) { c.Visible = v; })
            .Integer<TControl>("TabOrder", [](TControl& c, int v) { c.TabOrder = v; });
    return table;
}

} // namespace vcl
