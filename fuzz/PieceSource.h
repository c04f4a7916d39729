// A byte source for the fuzzers: hands out its bytes in pieces whose sizes come from four input
// bytes used in turn (0: the rest in one piece; no piece sizes: everything at once), then ends the
// way end chooses: 0 the peer's close, 1 a time-out, 2 a reset, 3 an abort.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "delivery/ByteSource.h"
#include "platform/Exceptions.h"

namespace marrowby {

class PieceSource : public ByteSource {
 public:
  PieceSource(std::string_view bytes, const std::uint8_t* pieces, int end = 0)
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

}  // namespace marrowby
