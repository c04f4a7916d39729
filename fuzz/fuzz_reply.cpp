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

#include "delivery/ByteSource.h"
#include "delivery/CookieStore.h"
#include "delivery/ReplyReader.h"
#include "platform/Exceptions.h"

namespace {

using namespace marrowby;

class PieceSource : public ByteSource {
 public:
  PieceSource(std::string_view bytes, const std::uint8_t* pieces, int end)
      : bytes_(bytes), pieces_(pieces), end_(end) {}

  std::size_t Receive(char* buf, std::size_t max) override {
    if (position_ == bytes_.size()) {
      if (end_ == 1) throw EIdReadTimeout(messages::kReadTimeout);
      if (end_ == 2) throw EIdSocketError(10054);
      if (end_ == 3) throw EIdSocketError(10053);
      return 0;
    }
    std::size_t n = bytes_.size() - position_;
    if (pieces_ != nullptr) {
      const std::size_t piece = pieces_[next_++ % 4];
      if (piece != 0) n = std::min(n, piece);
    }
    n = std::min(n, max);
    std::copy_n(bytes_.data() + position_, n, buf);
    position_ += n;
    return n;
  }

  std::chrono::milliseconds SetWaitLimit(std::chrono::milliseconds limit) override {
    return std::exchange(wait_, limit);
  }

 private:
  std::string_view bytes_;
  const std::uint8_t* pieces_;
  int end_;
  std::size_t position_ = 0;
  std::size_t next_ = 0;
  std::chrono::milliseconds wait_{60000};
};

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
  ReplyReader reader(source, ReplyContext{cookies, "www.example.com", authenticators,
                                          std::chrono::milliseconds(2000), 4096});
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
