#include "delivery/ReplyBody.h"

#include <algorithm>
#include <limits>

#include "delivery/IntegerText.h"
#include "delivery/ReplyHead.h"
#include "platform/AsciiCase.h"
#include "platform/Exceptions.h"

namespace marrowby {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads n more bytes of the body into out, but never grows out past capacity: a byte beyond it is
// read aside (so the full body's room is not grown, and doubled, for it) and makes the body too
// long. Returns false when the peer closed before the bytes wanted had arrived.
bool ReadWithin(ReplyInput& input, std::uint64_t n, std::string& out, std::size_t capacity,
                BodyEnd& end) {
  end = BodyEnd::kComplete;
  const std::uint64_t fits = out.size() >= capacity ? 0 : capacity - out.size();
  if (!input.ReadBytes(out, std::min(n, fits))) return false;
  if (n <= fits) return true;
  std::string extra;
  if (!input.ReadBytes(extra, 1)) return false;
  end = BodyEnd::kOverCapacity;
  return true;
}

}  // namespace

std::uint32_t ChunkSize(std::string_view line) {
  const std::string_view digits = line.substr(0, line.find_first_of(" ;"));
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = HexDigit(c);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value >= 0x80000000u) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

BodyEnd ReadLengthBody(ReplyInput& input, std::uint64_t length, std::string& out,
                       std::size_t capacity) {
  BodyEnd end = BodyEnd::kComplete;
  ReadWithin(input, length, out, capacity, end);
  return end;
}

BodyEnd ReadChunkedBody(ReplyInput& input, std::string& out, std::size_t capacity) {
  for (;;) {
    const std::uint32_t size = ChunkSize(input.ReadLine());
    if (size == 0) break;
    BodyEnd end = BodyEnd::kComplete;
    if (!ReadWithin(input, size, out, capacity, end)) {
      throw EIdConnClosedGracefully(messages::kConnClosedGracefully);
    }
    if (end == BodyEnd::kOverCapacity) return end;
    input.ReadLine();
  }
  input.ReadLine();
  return BodyEnd::kComplete;
}

BodyEnd ReadBodyToClose(ReplyInput& input, std::string& out, std::size_t capacity) {
  BodyEnd end = BodyEnd::kComplete;
  ReadWithin(input, std::numeric_limits<std::uint64_t>::max(), out, capacity, end);
  return end;
}

BodyEnd ReadBody(ReplyInput& input, const HeaderFields& fields, std::string& out,
                 std::size_t capacity) {
  const auto length = ReadInteger(fields.Value("Content-Length"));
  if (length && *length > 0) {
    return ReadLengthBody(input, static_cast<std::uint64_t>(*length), out, capacity);
  }
  if (ContainsIgnoringCase(fields.Value("Transfer-Encoding"), "chunked")) {
    return ReadChunkedBody(input, out, capacity);
  }
  if (!length || *length < 0) return ReadBodyToClose(input, out, capacity);
  return BodyEnd::kComplete;
}

}  // namespace marrowby
