#pragma once

#include "vcl/PropertyValue.h"

#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// One object of a stored definition, as written:
//
//   object Name: Class
//     Property = value
//     Dotted.Property = value
//     object Child: Class ... end
//   end
struct StoredProperty {
    std::string name;
    PropertyValue value;
    int line = 0;
};

struct StoredObject {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<StoredProperty> properties;
    std::vector<StoredObject> children;
};

// Parses the text of a stored definition: exactly one object, and nothing after its `end` but
// blanks. Throws EReadError naming the line (and the object and property where there is one)
// for any fault of syntax.
StoredObject ParseFormText(std::string_view text);

} // namespace vcl
