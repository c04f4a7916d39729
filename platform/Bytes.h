// Blanks and control characters around protocol and log texts: every byte up to 32 (the space)
// counts, whatever the locale; 8-bit bytes never do.
#pragma once

#include <string_view>

namespace marrowby {

constexpr bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// text without its leading and trailing blanks and control characters.
constexpr std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

// text without its trailing blanks and control characters.
constexpr std::string_view TrimmedAtEnd(std::string_view text) {
  while (!text.empty() && IsBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace marrowby
