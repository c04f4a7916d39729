/*
 * Checks that AsciiUpper and AsciiLower change only a to z and A to Z, for single characters and
 * whole strings, and that the comparisons fold those letters alone. The rows sit at the edges of
 * both letter ranges and include 8-bit bytes, which stay unchanged.
 */
#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

namespace marrowby {
namespace {

TEST(AsciiCase, OnlyTheAsciiLettersHaveACase) {
  const struct {
    char c, upper, lower;
  } rows[] = {
      {'a', 'A', 'a'},          {'z', 'Z', 'z'},          {'A', 'A', 'a'},
      {'Z', 'Z', 'z'},          {'@', '@', '@'},           // just before 'A'
      {'[', '[', '['},                                     // just after 'Z'
      {'`', '`', '`'},                                     // just before 'a'
      {'{', '{', '{'},                                     // just after 'z'
      {'5', '5', '5'},          {'\xE0', '\xE0', '\xE0'},  // a Windows-1251 letter
      {'\xC0', '\xC0', '\xC0'},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(AsciiUpper(row.c), row.upper) << int(row.c);
    EXPECT_EQ(AsciiLower(row.c), row.lower) << int(row.c);
  }
  // The string form leaves the 8-bit bytes as they are while folding the ASCII letters.
  EXPECT_EQ(AsciiUpper("Keep-Alive \xE0\xC0"), "KEEP-ALIVE \xE0\xC0");
}

TEST(AsciiCase, ComparisonsIgnoreTheCaseOfLettersOnly) {
  EXPECT_TRUE(EqualsIgnoringCase("keep-alive", "KEEP-Alive"));
  // A trailing blank makes the lengths differ, so they are unequal.
  EXPECT_FALSE(EqualsIgnoringCase("keep-alive", "keep-alive "));
  EXPECT_FALSE(EqualsIgnoringCase("\xE0", "\xC0"));
  EXPECT_TRUE(EqualsIgnoringCase("", ""));
  // ContainsIgnoringCase finds the needle anywhere in the text; an empty needle is always found,
  // and one longer than the text never is.
  EXPECT_TRUE(ContainsIgnoringCase("gzip, Chunked", "chunked"));
  EXPECT_TRUE(ContainsIgnoringCase("chunked", "CHUNKED"));
  EXPECT_FALSE(ContainsIgnoringCase("chunke", "chunked"));
  EXPECT_TRUE(ContainsIgnoringCase("anything", ""));
}

}  // namespace
}  // namespace marrowby
