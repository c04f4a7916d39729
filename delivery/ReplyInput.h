// The buffered input of one reply: reply lines and body bytes over a ByteSource, with the
// closing rules of the exchange. Received data is used in the order it came; the buffer never
// holds more than one line limit (Limits::line_length) plus one receive block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "delivery/ByteSource.h"

namespace marrowby {

// Reply data is received in blocks of up to this many bytes.
inline constexpr std::size_t kReceiveBlock = 32768;

class ReplyInput {
 public:
  // Lines may be up to max_line_length bytes long, counted with a CR before the LF but without
  // the LF.
  ReplyInput(ByteSource& source, std::size_t max_line_length);

  ByteSource& Source() noexcept { return source_; }

  // The next line without its LF and without one CR right before it; other bytes unchanged.
  // Throws EIdReadLnMaxLineLengthExceeded for a line longer than the line limit, as soon as that
  // many bytes have arrived without an LF. When the peer closes during the read: returns the
  // empty line if bytes of the line had arrived (they stay unread), else throws
  // EIdConnClosedGracefully. On an input already closed: EIdConnClosedGracefully when an
  // unfinished line is left, EIdNotConnected when nothing is.
  std::string ReadLine();

  // Appends n bytes to out, buffered ones first; out's room grows with the bytes as they arrive
  // (to at most eight times what has arrived), never past n more. Returns false when the peer
  // closes before all of them have arrived; out then holds every byte received before the close.
  bool ReadBytes(std::string& out, std::uint64_t n);

  // Whether the peer's close has been seen, or the connection has failed.
  bool Closed() const noexcept { return closed_; }

  // Bytes received and not yet read.
  std::size_t Pending() const noexcept { return end_ - begin_; }

 private:
  // Receives into dest, marking the input closed at the peer's close or a failure. A connection
  // aborted (WSAECONNABORTED) or shut down (WSAESHUTDOWN) while received data waits in the buffer
  // reads as closed: that data stays readable. (Linux hands out data that arrived before a reset
  // ahead of the error, so the only data that can still wait then is what this buffer holds.)
  std::size_t Receive(char* dest, std::size_t max);

  ByteSource& source_;
  std::size_t max_line_length_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;    // first unread byte
  std::size_t end_ = 0;      // one past the last received byte
  std::size_t scanned_ = 0;  // bytes after begin_ known to hold no LF
  bool closed_ = false;
};

}  // namespace marrowby
