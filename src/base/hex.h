// Hexadecimal text of bytes, the one encoder every area uses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pomex::hex {

// Two digits a byte, lower case unless upper is set ("00ff", or "00FF").
std::string Encode(std::span<const uint8_t> bytes, bool upper = false);
std::string Encode(std::string_view bytes, bool upper = false);
// Appends the two digits of one byte.
void AppendByte(std::string& out, uint8_t b, bool upper = false);
// The bytes of even-length hex text in either case; none for odd length or a non-hex digit.
std::optional<std::string> Decode(std::string_view text);

}  // namespace pomex::hex
