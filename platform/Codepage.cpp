/*
 * Converts between Windows-1251 bytes and UTF-16 text. Bytes below 0x80 pass through unchanged,
 * and the upper half goes through kHighHalf. Encoding uses a reverse table that is built from
 * kHighHalf on first use. Decoding yields exactly one unit per byte, while encoding yields one
 * byte per unit, except that a surrogate pair becomes a single "?".
 */
#include "platform/Codepage.h"

#include <array>

namespace marrowby {

namespace {

// Bytes 0x80 to 0xFF; 0x98, undefined in the code page, keeps its own value.
constexpr std::array<char16_t, 128> kHighHalf{
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',  // 88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',  // 98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',  // A0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',  // A8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',  // B0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',  // B8
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',  // C0
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',  // C8
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',  // D0
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',  // D8
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',  // E0
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',  // E8
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',  // F0
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',  // F8
};

// For each UTF-16 unit from 0x80 on, its byte, or 0 when the code page lacks it.
const std::array<unsigned char, 0x10000>& ByteOfUnit() {
  // Built once, on the first call, as a 64 KiB table indexed by unit. A zero entry can mean
  // "absent" because no kHighHalf slot maps back to byte 0, and units below 0x80 are handled
  // before any lookup. For example, kHighHalf[0x40] is U+0410, so t[0x0410] becomes 0xC0.
  static const auto table = [] {
    std::array<unsigned char, 0x10000> t{};
    for (std::size_t i = 0; i < kHighHalf.size(); ++i) {
      t[kHighHalf[i]] = static_cast<unsigned char>(0x80 + i);
    }
    return t;
  }();
  return table;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

std::u16string DecodeCp1251(std::string_view bytes) {
  // Sized up front, since each byte fills exactly its own slot.
  std::u16string text(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // For example, 0x41 stays U+0041, while 0xC0 reads kHighHalf[0x40] and gives U+0410.
    text[i] = b < 0x80 ? char16_t{b} : kHighHalf[b - 0x80];
  }
  return text;
}

std::string EncodeCp1251(std::u16string_view text) {
  const auto& byte_of = ByteOfUnit();
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // ASCII never reaches the table, so the table's zero entries below 0x80 do no harm.
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
    } else if (const unsigned char b = byte_of[c]; b != 0) {
      bytes.push_back(static_cast<char>(b));
    } else {
      // A surrogate pair is one character, so it becomes one "?".
      if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
      bytes.push_back('?');
    }
  }
  return bytes;
}

}  // namespace marrowby
