#include "delivery/ReplyInput.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/LargePages.h"
#include "platform/SocketErrors.h"

namespace marrowby {

namespace {

// Room of at least this many bytes asks for large pages.
constexpr std::uint64_t kLargeRead = std::uint64_t{4} << 20;

// The first room a body gets, and how many times over its room grows when full: at most this
// many times what has arrived is taken, and a 64 MiB body is copied twice, 9 MiB in all.
constexpr std::size_t kFirstRoom = std::size_t{1} << 20;
constexpr std::size_t kGrowth = 8;

// Moves text into new room for size bytes. Large room asks for large pages before the text is
// copied in: filling many megabytes page by page costs more than receiving them.
void Grow(std::string& text, std::size_t size) {
  std::string grown;
  grown.reserve(size);
  if (size >= kLargeRead) PreferLargePages(grown.data(), grown.capacity());
  grown.append(text);
  text.swap(grown);
}

}  // namespace

ReplyInput::ReplyInput(ByteSource& source, std::size_t max_line_length)
    : source_(source),
      max_line_length_(max_line_length),
      buffer_(max_line_length + 1 + kReceiveBlock) {}

std::size_t ReplyInput::Receive(char* dest, std::size_t max) {
  std::size_t got = 0;
  try {
    got = source_.Receive(dest, max);
  } catch (const EIdSocketError& e) {
    closed_ = true;
    if ((e.Number() == WSAECONNABORTED || e.Number() == WSAESHUTDOWN) && Pending() > 0) {
      return 0;
    }
    throw;
  }
  if (got == 0) closed_ = true;
  return std::min(got, max);
}

std::string ReplyInput::ReadLine() {
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const auto* lf =
        static_cast<const char*>(std::memchr(start + scanned_, '\n', Pending() - scanned_));
    if (lf != nullptr) {
      const std::size_t length = static_cast<std::size_t>(lf - start);
      if (length > max_line_length_) {
        throw EIdReadLnMaxLineLengthExceeded(messages::kMaxLineLengthExceeded);
      }
      const bool cr = length > 0 && start[length - 1] == '\r';
      std::string line(start, length - (cr ? 1 : 0));
      begin_ += length + 1;
      scanned_ = 0;
      return line;
    }
    scanned_ = Pending();
    if (scanned_ > max_line_length_) {
      throw EIdReadLnMaxLineLengthExceeded(messages::kMaxLineLengthExceeded);
    }
    if (closed_) {
      if (Pending() > 0) throw EIdConnClosedGracefully(messages::kConnClosedGracefully);
      throw EIdNotConnected(messages::kNotConnected);
    }
    if (begin_ == end_) {
      begin_ = end_ = 0;
    } else if (buffer_.size() - end_ < kReceiveBlock) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, Pending());
      end_ -= begin_;
      begin_ = 0;
    }
    const std::size_t got = Receive(buffer_.data() + end_, kReceiveBlock);
    if (got == 0) {
      if (Pending() > 0) return {};
      throw EIdConnClosedGracefully(messages::kConnClosedGracefully);
    }
    end_ += got;
  }
}

bool ReplyInput::ReadBytes(std::string& out, std::uint64_t n) {
  const std::size_t buffered = static_cast<std::size_t>(std::min<std::uint64_t>(Pending(), n));
  out.append(buffer_.data() + begin_, buffered);
  begin_ += buffered;
  scanned_ = 0;
  n -= buffered;
  if (n == 0) return true;
  if (closed_) return false;

  // Blocks are received into the line buffer, empty by now and warm in the cache, and appended
  // to out. Its room grows with what has arrived, eightfold (few copies), never past target: a
  // count the peer merely announced takes no room before its bytes come.
  const std::size_t target = out.size() + static_cast<std::size_t>(n);
  begin_ = end_ = 0;
  while (out.size() < target) {
    if (out.size() == out.capacity()) {
      Grow(out, std::min(target, std::max(kGrowth * out.capacity(), kFirstRoom)));
    }
    const std::size_t got =
        Receive(buffer_.data(),
                std::min({target - out.size(), out.capacity() - out.size(), kReceiveBlock}));
    if (got == 0) return false;
    out.append(buffer_.data(), got);
  }
  return true;
}

}  // namespace marrowby
