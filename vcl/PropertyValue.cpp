#include "vcl/PropertyValue.h"

namespace vcl {

const char* PropertyValue::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return "integer";
    case Kind::String:
        return "string";
    case Kind::Identifier:
        return "identifier";
    case Kind::Set:
        return "set";
    }
    return "value";
}

} // namespace vcl
