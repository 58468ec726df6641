#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

// One value of a stored definition, as written: 12, -80, 'text', clBtnFace, True, [a, b].
struct PropertyValue {
    enum class Kind { Integer, String, Identifier, Set };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;
    std::string text; // a string's contents, or an identifier
    std::vector<std::string> items; // a set's members

    static const char* KindName(Kind kind);
};

} // namespace vcl
