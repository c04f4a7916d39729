// A read-only reader of INI-style settings files.
#pragma once

#include <string>
#include <string_view>

namespace marrowby {

// Longest value returned; a longer one is cut to this many bytes.
inline constexpr std::size_t kProfileValueLimit = 2047;

// The value of key in section of the settings file, at most kProfileValueLimit bytes. A missing
// file, section or key gives the empty text. Section and key names are compared without regard to
// case; the first matching key of the first matching section wins. Never writes the file.
std::string ReadProfileString(const std::string& file_name, std::string_view section,
                              std::string_view key);

// The same, over the file's text already in memory (for tests and fuzzing).
std::string ProfileStringFromText(std::string_view text, std::string_view section,
                                  std::string_view key);

}  // namespace marrowby
