// Reading a whole number written as text, the way port texts and numeric header attributes are
// read: an optional "+" or "-", then decimal digits (leading zeros allowed) or "$", "0x" or "0X"
// followed by hexadecimal digits. Nothing else is allowed, blanks included.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marrowby {

// The number, or nothing when text is not written as above or lies outside the 64-bit range.
std::optional<std::int64_t> ReadInteger(std::string_view text);

}  // namespace marrowby
