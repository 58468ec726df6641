/*
 * Checks shared by the property setters: they compare a value's kind with the wanted one and turn
 * identifiers into booleans or form handlers.
 */
#include "vcl/PropertyTable.h"

#include "vcl/Form.h"

namespace vcl {

void PropertyTable::Expect(const PropertyValue& value, PropertyValue::Kind kind)
{
    if (value.kind != kind)
        throw EReadError(std::string(PropertyValue::KindName(kind)) + " value expected, found " +
                         PropertyValue::KindName(value.kind));
}

bool PropertyTable::ToBoolean(const PropertyValue& value)
{
    if (value.kind == PropertyValue::Kind::Identifier) {
        // The match is case-sensitive, so true is refused.
        if (value.text == "True")
            return true;
        if (value.text == "False")
            return false;
    }
    throw EReadError("True or False expected");
}

TNotifyEvent ResolveHandler(TForm& root, const PropertyValue& value)
{
    if (value.kind != PropertyValue::Kind::Identifier)
        throw EReadError("handler name expected, found " +
                         std::string(PropertyValue::KindName(value.kind)));
    // The handler is bound to the form being read, not to the component whose event is set; an
    // empty result means an unknown name.
    TNotifyEvent handler = root.Published().BindMethod(root, value.text);
    if (!handler)
        throw EReadError("unknown handler " + value.text + " in class " + root.ClassName());
    return handler;
}

} // namespace vcl
