/*
 * Checks the single-byte code page: DecodeCp1251 turns each byte into one UTF-16 unit and
 * EncodeCp1251 turns those units back, with any unit that has no byte becoming one "?".
 */
#include "platform/Codepage.h"

#include <gtest/gtest.h>

namespace marrowby {
namespace {

// All 256 bytes must come back unchanged and give 256 distinct units, so the decoding never maps
// two bytes to one character.
TEST(Cp1251, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::u16string text = DecodeCp1251(all);
  ASSERT_EQ(text.size(), 256u);
  EXPECT_EQ(EncodeCp1251(text), all);
  // No two bytes share a character.
  for (int a = 0; a < 256; ++a) {
    // Checks every pair once, 32,640 comparisons.
    for (int b = a + 1; b < 256; ++b) ASSERT_NE(text[a], text[b]) << a << " " << b;
  }
}

TEST(Cp1251, KnownCharacters) {
  const struct {
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {0x41, u'A'},      {0x7F, u'\u007F'}, {0x80, u'\u0402'}, {0x88, u'\u20AC'},
      {0x98, u'\u0098'}, {0x99, u'\u2122'}, {0xA0, u'\u00A0'}, {0xA8, u'\u0401'},
      {0xB8, u'\u0451'}, {0xB9, u'\u2116'}, {0xC0, u'\u0410'}, {0xDF, u'\u042F'},
      {0xE0, u'\u0430'}, {0xFF, u'\u044F'}, {0xA5, u'\u0490'}, {0xB4, u'\u0491'},
  };
  // Each row must hold both ways: the byte decodes to the unit and the unit encodes to the byte.
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(DecodeCp1251(byte), std::u16string(1, c.unit)) << int{c.byte};
    EXPECT_EQ(EncodeCp1251(std::u16string(1, c.unit)), byte) << int{c.byte};
  }
}

// A surrogate pair, one character, gives a single "?", as does each lone surrogate.
TEST(Cp1251, CharactersOutsideBecomeQuestionMarks) {
  const struct {
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {u"\u00E9", "?"},      // é
      {u"a\u4E2Db", "a?b"},  // CJK
      {u"\U0001F600", "?"},  // one character of two units
      {u"\xD800x", "?x"},    // a lone high surrogate
      {u"\xDC00", "?"},      // a lone low surrogate
      {u"\u0081", "?"},      // a C1 control other than U+0098
      {u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
  };
  // 0x98 decodes to U+0098, yet other C1 controls such as U+0081 have no byte.
  for (const auto& c : cases) EXPECT_EQ(EncodeCp1251(c.text), c.bytes) << c.bytes;
}

}  // namespace
}  // namespace marrowby
