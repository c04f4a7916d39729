/*
 * IsDottedQuad accepts exactly four dot-separated runs of decimal digits, each at most 255, with
 * leading zeros allowed in any number. Signs, spaces, hex, empty runs and trailing characters are
 * refused. The optional out-pointer gets the address with the first number in the top byte.
 */
#include "platform/DottedQuad.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace marrowby {
namespace {

TEST(DottedQuad, FourDecimalNumbersUpTo255) {
  const struct {
    const char* text;
    bool quad;
    std::uint32_t address;
  } rows[] = {
      {"127.0.0.1", true, 0x7F000001u},
      {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFFu},
      {"001.002.003.004", true, 0x01020304u},
      {"0001.2.3.4", true, 0x01020304u},  // leading zeros count for nothing
      {"256.0.0.1", false, 0},
      {"127.1", false, 0},
      {"1.2.3", false, 0},
      {"1.2.3.4.", false, 0},
      {"1..2.3", false, 0},
      {" 1.2.3.4", false, 0},
      {"1.2.3.4x", false, 0},
      {"0x7f.0.0.1", false, 0},
      {"", false, 0},
      {"1.2.3.-4", false, 0},
  };
  for (const auto& row : rows) {
    std::uint32_t address = 0;
    EXPECT_EQ(IsDottedQuad(row.text, &address), row.quad) << row.text;
    // The address is only checked when the text is accepted.
    if (row.quad) {
      EXPECT_EQ(address, row.address) << row.text;
    }
    // The form without an out-pointer gives the same verdict.
    EXPECT_EQ(IsDottedQuad(row.text), row.quad) << row.text;
  }
}

}  // namespace
}  // namespace marrowby
