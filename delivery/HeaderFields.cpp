/*
 * Keeps the header lines run together in one string, with one end offset per line, and finds field
 * values by scanning the lines in order. Value takes the first matching line, while Values and
 * EachValue take every match. Each match is handed to ValueAt, which joins the continuation lines
 * right after it.
 */
#include "delivery/HeaderFields.h"

#include <cstddef>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Bytes.h"

namespace marrowby {

namespace {

bool IsContinuation(std::string_view line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

}  // namespace

bool HeaderFields::IsNamed(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  return colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), name);
}

void HeaderFields::Add(std::string_view line) {
  text_.append(line);
  ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::string_view HeaderFields::Line(std::size_t index) const noexcept {
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

std::string HeaderFields::ValueAt(std::size_t index) const {
  const std::string_view line = Line(index);
  // The value starts after the first colon, which IsNamed has already found for any line passed
  // here.
  std::string value(line.substr(line.find(':') + 1));
  // For example, "X: a" followed by " b" builds " a b", which is then trimmed to "a b".
  for (std::size_t next = index + 1; next < Count() && IsContinuation(Line(next)); ++next) {
    value += ' ';
    value += Trimmed(Line(next));
  }
  return std::string(Trimmed(value));
}

std::string HeaderFields::Value(std::string_view name) const {
  for (std::size_t i = 0; i < Count(); ++i) {
    if (IsNamed(Line(i), name)) return ValueAt(i);
  }
  return {};
}

std::vector<std::string> HeaderFields::Values(std::string_view name) const {
  std::vector<std::string> values;
  EachValue(name, [&](std::string value) { values.push_back(std::move(value)); });
  return values;
}

}  // namespace marrowby
