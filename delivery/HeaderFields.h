// The header lines of one reply head, and the lookup of a field's value by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

class HeaderFields {
 public:
  HeaderFields() = default;
  explicit HeaderFields(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) Add(line);
  }

  // Appends a line as it came (a continuation line is a line of its own). The lines are kept
  // run together with one offset each, so that a head of many short lines costs little more than
  // its bytes.
  void Add(std::string_view line);

  std::size_t Count() const noexcept { return ends_.size(); }
  std::string_view Line(std::size_t index) const noexcept;

  // The value of the first line named name (compared without regard to case; the name is the
  // text before the first ":"), with its continuation lines joined by one blank, trimmed of
  // blanks and control characters. Empty when there is no such line.
  std::string Value(std::string_view name) const;

  // The values of every line named name, in order, each built as Value() builds it.
  std::vector<std::string> Values(std::string_view name) const;

  // Hands take the value of every line named name, in order, one at a time.
  template <typename Take>
  void EachValue(std::string_view name, Take&& take) const {
    for (std::size_t i = 0; i < Count(); ++i) {
      if (IsNamed(Line(i), name)) take(ValueAt(i));
    }
  }

 private:
  static bool IsNamed(std::string_view line, std::string_view name);
  // The value of the named line at index, with the continuation lines that directly follow it.
  std::string ValueAt(std::size_t index) const;

  std::string text_;                 // the lines, run together
  std::vector<std::uint32_t> ends_;  // where each line ends in text_ (a head is far below 4 GiB)
};

}  // namespace marrowby
