/*
 * Converts stored colour numbers by swapping their red and blue bytes.
 */
#include "vcl/Graphics.h"

#include "vcl/Exceptions.h"

namespace vcl {

TColor ColorFromStoredInteger(int value)
{
    if (value < 0 || value > 0xFFFFFF)
        throw EReadError("colour value out of range");
    const auto v = static_cast<std::uint32_t>(value);
    // 0x112233 becomes 0x332211; green stays put.
    return {TColor::System::None, (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16)};
}

} // namespace vcl
