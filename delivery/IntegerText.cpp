/*
 * Parses a signed decimal or hexadecimal integer into 64 bits and rejects any stray character or
 * any overflow.
 */
#include "delivery/IntegerText.h"

#include <cstddef>
#include <limits>

namespace marrowby {

namespace {

int DigitValue(char c, int base) {
  // A byte that is not a digit keeps value at base, so it fails the check below just as a digit
  // too big for the base does.
  int value = base;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  return value < base ? value : -1;
}

}  // namespace

std::optional<std::int64_t> ReadInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // Gathered as a negative number so that the lowest 64-bit value reads too.
  constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (const char c : text) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    // Overflow is checked before multiplying. In decimal, a last digit 8 gives a limit of
    // -922337203685477580, and passing it yields exactly the lowest value.
    if (value < (kLowest + digit) / base) return std::nullopt;
    value = value * base - digit;
  }
  if (negative) return value;
  // The positive range is one value shorter, so "9223372036854775808" reads only with "-".
  if (value == kLowest) return std::nullopt;
  return -value;
}

}  // namespace marrowby
