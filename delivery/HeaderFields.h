// The header lines of one reply head, and the lookup of a field's value by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

class HeaderFields {
 public:
  HeaderFields() = default;
  explicit HeaderFields(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  // The lines as they came (a continuation line is a line of its own).
  const std::vector<std::string>& Lines() const noexcept { return lines_; }

  // The value of the first line named name (compared without regard to case; the name is the
  // text before the first ":"), with its continuation lines joined by one blank, trimmed of
  // blanks and control characters. Empty when there is no such line.
  std::string Value(std::string_view name) const;

  // The values of every line named name, in order, each built as Value() builds it.
  std::vector<std::string> Values(std::string_view name) const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace marrowby
