// Decodes arbitrary chunked bodies handed out in pieces. Input: four piece sizes used in turn
// (0: the rest in one piece), then the body; the input ends with the peer's close. Only failure
// kinds may come out, and the outcome must be the same as when the body arrives in one piece.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "delivery/ReplyBody.h"
#include "delivery/ReplyInput.h"
#include "fuzz/PieceSource.h"
#include "platform/Exceptions.h"
#include "platform/Limits.h"

namespace {

using namespace marrowby;

constexpr std::size_t kCapacity = 4096;

std::string Decode(std::string_view body, const std::uint8_t* pieces) {
  PieceSource source(body, pieces);
  ReplyInput input(source, Limits{}.line_length);
  std::string out;
  try {
    const BodyEnd end = ReadChunkedBody(input, out, kCapacity);
    if (out.size() > kCapacity) __builtin_trap();
    return (end == BodyEnd::kComplete ? "complete:" : "over:") + out;
  } catch (const Exception& e) {
    return std::string(e.ClassName()) + ":" + e.Message();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 4), size - 4);
  if (Decode(body, data) != Decode(body, nullptr)) __builtin_trap();
  return 0;
}
