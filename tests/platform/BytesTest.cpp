/*
 * Trimmed drops every byte from 0x00 to 0x20 at both ends and TrimmedAtEnd only at the end, while
 * DEL and bytes from 0x80 up are kept. The s suffix keeps embedded NULs in the strings.
 */
#include "platform/Bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowby {
namespace {

using namespace std::string_literals;

TEST(Trimmed, DropsBytesUpToTheSpaceAtBothEndsOnly) {
  const struct {
    const char* name;
    std::string text;
    std::string trimmed;
    std::string trimmed_at_end;
  } cases[] = {
      {"nothing to drop", "a b", "a b", "a b"},
      {"blanks and tabs", " \ta b\t ", "a b", " \ta b"},
      {"line ends and NUL", "\r\n\0x\0\r\n"s, "x", "\r\n\0x"s},
      {"every control byte",
       "\x01\x1f"
       "x"
       "\x1f\x01",
       "x",
       "\x01\x1f"
       "x"},
      {"DEL is no control here", "\x7fx\x7f", "\x7fx\x7f", "\x7fx\x7f"},
      {"8-bit bytes stay", "\xA0x\xFF", "\xA0x\xFF", "\xA0x\xFF"},
      {"only blanks", " \r\n\t ", "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Trimmed(c.text), c.trimmed);
    EXPECT_EQ(TrimmedAtEnd(c.text), c.trimmed_at_end);
  }
}

}  // namespace
}  // namespace marrowby
