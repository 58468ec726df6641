/*
 * Reads integers and sub-spans at offsets the caller gives, keeping no position of its own. It
 * only views the bytes, so they must outlive the reader and its slices. Public reads pass through
 * the same range check before touching a byte.
 */
#pragma once

#include "platform/ico/IcoError.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform::ico {

// Little-endian reads from a span, each checked against its end: reading past it throws
// IcoError naming `what` was being read.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

    std::size_t size() const { return bytes_.size(); }

    std::uint8_t u8(std::size_t offset, const char* what) const
    {
        require(offset, 1, what);
        return std::to_integer<std::uint8_t>(bytes_[offset]);
    }

    std::uint16_t u16(std::size_t offset, const char* what) const
    {
        require(offset, 2, what);
        return static_cast<std::uint16_t>(byteAt(offset) | byteAt(offset + 1) << 8);
    }

    std::uint32_t u32(std::size_t offset, const char* what) const
    {
        require(offset, 4, what);
        // The operands are unsigned 32-bit, so a top byte of 0x80 or more can be shifted by 24
        // without signed overflow.
        return byteAt(offset) | byteAt(offset + 1) << 8 | byteAt(offset + 2) << 16 |
               byteAt(offset + 3) << 24;
    }

    std::int32_t i32(std::size_t offset, const char* what) const
    {
        return static_cast<std::int32_t>(u32(offset, what));
    }

    // The `length` bytes from `offset`.
    std::span<const std::byte> slice(std::size_t offset, std::size_t length, const char* what) const
    {
        require(offset, length, what);
        return bytes_.subspan(offset, length);
    }

    bool has(std::size_t offset, std::size_t length) const
    {
        // Subtracting instead of adding offset and length avoids wraparound, and the first test
        // keeps the subtraction from going below zero. With 10 bytes, offset 8 takes length 2 but
        // not 3.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }

private:
    // Unchecked: callers must have called require() for this offset.
    std::uint32_t byteAt(std::size_t offset) const
    {
        return std::to_integer<std::uint32_t>(bytes_[offset]);
    }

    void require(std::size_t offset, std::size_t length, const char* what) const
    {
        if (!has(offset, length))
            throw IcoError(std::string(what) + " lies past the end of the data (" +
                           std::to_string(bytes_.size()) + " bytes)");
    }

    std::span<const std::byte> bytes_;
};

} // namespace platform::ico
