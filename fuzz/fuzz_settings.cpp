// Input: the section name, a line end, the key name, a line end, then the settings text. The
// reader's answer is checked against a plain line-by-line reading of the same rules.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Profile.h"

namespace {

// Only space and tab count as blank here.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Compares with ASCII letters folded to lower case; every other byte must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Skips a leading UTF-8 byte order mark and splits at each CR or LF, so CR LF leaves an empty line
// between that is skipped. Lines empty after leading blanks, and lines starting with ';', are
// ignored. A new header met inside the matching section ends the search with nothing, so only the
// first section of that name is read. The first key that matches wins.
std::string Expected(std::string_view text, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  bool inside = false;
  for (std::string_view line : lines) {
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      if (inside) return {};
      // With no ']', find gives npos, and npos - 1 makes substr take the rest of the line as the
      // name.
      const std::string_view name = line.substr(1, line.find(']') - 1);
      inside = SameName(Trim(name), section);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos || !inside) continue;
    if (!SameName(Trim(line.substr(0, equals)), key)) continue;
    std::string_view value = Trim(line.substr(equals + 1));
    // One pair of matching outer quotes is removed: "'x'" gives x, while "'x\"" stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value.substr(0, marrowby::kProfileValueLimit));
  }
  return {};
}

}  // namespace

// The input needs two LF bytes. A CR before either stays in the section or key name, because Trim
// removes only spaces and tabs.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t first = input.find('\n');
  if (first == std::string_view::npos) return 0;
  const std::string_view section = input.substr(0, first);
  input.remove_prefix(first + 1);
  const std::size_t second = input.find('\n');
  if (second == std::string_view::npos) return 0;
  const std::string_view key = input.substr(0, second);
  const std::string_view text = input.substr(second + 1);

  const std::string value = marrowby::ProfileStringFromText(text, section, key);
  // The reader's value must stay within kProfileValueLimit and equal the plain reading.
  if (value.size() > marrowby::kProfileValueLimit || value != Expected(text, section, key)) {
    std::abort();
  }
  return 0;
}
