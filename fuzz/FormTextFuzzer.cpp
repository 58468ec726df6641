// The stored-form reader on any text: it parses it or throws EReadError, nothing else.
#include "vcl/Exceptions.h"
#include "vcl/FormText.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        vcl::ParseFormText(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vcl::EReadError&) {
    }
    return 0;
}
