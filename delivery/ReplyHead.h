// One reply head: the status line, its status code and the header lines, and what the exchange
// takes from a head besides cookies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "delivery/HeaderFields.h"
#include "delivery/ReplyInput.h"

namespace marrowby {

struct ReplyHead {
  std::string status_line;  // as received, without its line end
  int status_code = -1;
  HeaderFields fields;
};

// What a line end costs against the head budget (Limits::head_budget), besides the line's bytes:
// two, as for CR LF. The lines of a head are kept run together with one 4-byte offset each, so a
// head in memory stays below about three times the budget however short its lines are.
inline constexpr std::size_t kHeadLineEndCost = 2;

// The status code of a status line: the text after its first blank (none when it has no blank),
// trimmed of blanks and control characters, up to the next blank, read as an integer; -1 when
// that text is not an integer in the int range.
int StatusCode(std::string_view status_line);

// Reads a status line and the header lines up to the empty line that ends the head. A close
// before the first header line fails (EIdConnClosedGracefully); a close after it ends the head,
// and the input is then closed. budget is what the heads of the reply may still take; a head that
// would exceed it fails with EIdReadLnMaxLineLengthExceeded.
ReplyHead ReadHead(ReplyInput& input, std::size_t& budget);

// The number conversions made while a head is taken up: the start and end positions of a
// Content-Range value must be whole numbers, else EConvertError names the text.
void TakeUpHead(const HeaderFields& fields);

// Whether a head asks to keep the connection: its Connection value, or when that is empty its
// Proxy-Connection value, is "keep-alive" in any letter case.
bool AsksKeepAlive(const HeaderFields& fields);

}  // namespace marrowby
