// Host texts that are IPv4 addresses written as four decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace marrowby {

// True when text is exactly four decimal numbers 0..255 separated by dots (leading zeros
// allowed); the address is then stored (host byte order) when address is given.
constexpr bool IsDottedQuad(std::string_view text, std::uint32_t* address = nullptr) {
  std::uint32_t result = 0;
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      if (value > 255) return false;
      ++i;
    }
    if (i == start) return false;
    result = (result << 8) | value;
  }
  if (i != text.size()) return false;
  if (address != nullptr) *address = result;
  return true;
}

}  // namespace marrowby
