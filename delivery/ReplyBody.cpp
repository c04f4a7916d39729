#include "delivery/ReplyBody.h"

#include <algorithm>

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

// How many more bytes the body may take before it exceeds capacity, plus the one that exceeds.
std::uint64_t Room(const std::string& out, std::size_t capacity) {
  return out.size() > capacity ? 0 : std::uint64_t{capacity} - out.size() + 1;
}

BodyEnd CheckCapacity(std::string& out, std::size_t capacity) {
  if (out.size() <= capacity) return BodyEnd::kComplete;
  out.resize(capacity);
  return BodyEnd::kOverCapacity;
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
  input.ReadBytes(out, std::min(length, Room(out, capacity)));
  return CheckCapacity(out, capacity);
}

BodyEnd ReadChunkedBody(ReplyInput& input, std::string& out, std::size_t capacity) {
  for (;;) {
    const std::uint32_t size = ChunkSize(input.ReadLine());
    if (size == 0) break;
    const std::uint64_t want = std::min<std::uint64_t>(size, Room(out, capacity));
    if (!input.ReadBytes(out, want)) {
      throw EIdConnClosedGracefully(messages::kConnClosedGracefully);
    }
    if (CheckCapacity(out, capacity) == BodyEnd::kOverCapacity) return BodyEnd::kOverCapacity;
    input.ReadLine();
  }
  input.ReadLine();
  return BodyEnd::kComplete;
}

BodyEnd ReadBodyToClose(ReplyInput& input, std::string& out, std::size_t capacity) {
  // Each read asks for as much as the body holds so far, so the body grows by doubling.
  while (out.size() < capacity) {
    const std::uint64_t step = std::max<std::uint64_t>(kReceiveBlock, out.size());
    if (!input.ReadBytes(out, std::min<std::uint64_t>(step, capacity - out.size()))) {
      return BodyEnd::kComplete;
    }
  }
  // One byte more makes the body too long; it is taken aside, so the full body's room is not
  // grown (doubled) for it.
  std::string extra;
  if (out.size() == capacity && input.ReadBytes(extra, 1)) return BodyEnd::kOverCapacity;
  return CheckCapacity(out, capacity);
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
