// Where reply bytes come from: the connection, or a scripted source in tests and fuzzers.
#pragma once

#include <chrono>
#include <cstddef>

namespace marrowby {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Receives up to max (> 0) bytes into buf, waiting at most the current wait limit for them.
  // Returns 0 when the peer has closed the connection. Throws EIdReadTimeout when the wait limit
  // expires and EIdSocketError when the connection fails.
  virtual std::size_t Receive(char* buf, std::size_t max) = 0;

  // Sets the wait limit for later receives; returns the limit in force before.
  virtual std::chrono::milliseconds SetWaitLimit(std::chrono::milliseconds limit) = 0;

  // Later receives also end at deadline, with EIdReadTimeout once it has passed;
  // time_point::max() lifts it. A source that never waits may ignore it.
  virtual void SetDeadline(std::chrono::steady_clock::time_point /*deadline*/) {}
};

}  // namespace marrowby
