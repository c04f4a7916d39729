// Windows-1251, the Cyrillic character set in which the results view shows its bytes. The mapping
// is lossless: every byte maps to one UTF-16 unit and back (the one byte the code page leaves
// undefined, 0x98, maps to U+0098).
#pragma once

#include <string>
#include <string_view>

namespace marrowby {

std::u16string DecodeCp1251(std::string_view bytes);

// Characters outside the code page become "?".
std::string EncodeCp1251(std::u16string_view text);

}  // namespace marrowby
