#include "delivery/HeaderFields.h"

#include <cstddef>

#include "platform/AsciiCase.h"
#include "platform/Bytes.h"

namespace marrowby {

namespace {

bool IsNamed(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), name);
}

bool IsContinuation(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

// The value of the named line at index, with the continuation lines that directly follow it.
std::string ValueAt(const std::vector<std::string>& lines, std::size_t index) {
  const std::string_view line = lines[index];
  std::string value(line.substr(line.find(':') + 1));
  for (std::size_t next = index + 1; next < lines.size() && IsContinuation(lines[next]); ++next) {
    value += ' ';
    value += Trimmed(lines[next]);
  }
  return std::string(Trimmed(value));
}

}  // namespace

std::string HeaderFields::Value(std::string_view name) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (IsNamed(lines_[i], name)) return ValueAt(lines_, i);
  }
  return {};
}

std::vector<std::string> HeaderFields::Values(std::string_view name) const {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (IsNamed(lines_[i], name)) values.push_back(ValueAt(lines_, i));
  }
  return values;
}

}  // namespace marrowby
