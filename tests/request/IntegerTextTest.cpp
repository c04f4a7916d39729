/*
 * Checks ReadInteger over a table of texts. It accepts decimal with an optional sign, the "$",
 * "0x" and "0X" hex prefixes, and the exact int64 limits. Every rejected form gives nullopt: empty
 * text, a bare sign or prefix, surrounding blanks, trailing junk, a doubled sign and overflow.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "delivery/IntegerText.h"

namespace marrowby {
namespace {

// text is what is parsed; value is the result it must give, nullopt when the text must be
// rejected.
struct IntegerRow {
  const char* text;
  std::optional<std::int64_t> value;
};

TEST(IntegerText, ReadsWholeNumbers) {
  const IntegerRow rows[] = {
      {"80", 80},
      {"080", 80},
      {"+5", 5},
      {"-5", -5},
      {"$1F", 31},
      {"0x1f", 31},
      {"-0X10", -16},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"$7FFFFFFFFFFFFFFF", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"$10000000000000000", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1a", std::nullopt},
      {"$G", std::nullopt},
      {"--1", std::nullopt},
  };
  for (const IntegerRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ReadInteger(row.text), row.value);
  }
}

}  // namespace
}  // namespace marrowby
