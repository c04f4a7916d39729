// Reads arbitrary replies through a byte source that hands them out in pieces. Input: one byte
// choosing how the input ends (close, time-out, reset, abort), four piece sizes used in turn
// (0: the rest in one piece), then the reply. Only failure kinds may come out, and the outcome
// must be the same as when the reply arrives in one piece.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "delivery/CookieStore.h"
#include "delivery/ReplyReader.h"
#include "fuzz/PieceSource.h"
#include "platform/Exceptions.h"

namespace {

using namespace marrowby;

struct Outcome {
  std::string text;
  std::string kind;
  std::string message;
  int code = 0;
  std::string error_body;
  bool keep = false;
  bool origin = false;
  bool proxy = false;
  bool operator==(const Outcome&) const = default;
};

Outcome Read(std::string_view reply, const std::uint8_t* pieces, int end) {
  PieceSource source(reply, pieces, end);
  CookieStore cookies;
  Authenticators authenticators;
  ReplyReader reader(source,
                     ReplyContext{.cookies = cookies,
                                  .post_host = "www.example.com",
                                  .authenticators = authenticators,
                                  .limits = {.error_body_wait = std::chrono::milliseconds(2000),
                                             .body_capacity = 4096}});
  Outcome outcome;
  try {
    outcome.text = reader.Read();
    if (outcome.text.size() > 4096) __builtin_trap();
  } catch (const EIdHTTPProtocolException& e) {
    outcome.kind = e.ClassName();
    outcome.message = e.Message();
    outcome.code = e.ReplyCode();
    outcome.error_body = e.ErrorBody();
  } catch (const Exception& e) {
    outcome.kind = e.ClassName();
    outcome.message = e.Message();
  }
  outcome.keep = reader.KeepConnection();
  outcome.origin = authenticators.origin_basic;
  outcome.proxy = authenticators.proxy_basic;
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  const int end = data[0] % 4;
  const std::string_view reply(reinterpret_cast<const char*>(data + 5), size - 5);
  if (!(Read(reply, data + 1, end) == Read(reply, nullptr, end))) __builtin_trap();
  return 0;
}
