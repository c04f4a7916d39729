// Deadlines on the monotonic clock: a time limit turned into the moment it ends, and back into
// what is left of it.
#pragma once

#include <chrono>
#include <climits>

namespace marrowby {

// The moment limit from now ends; time_point::max() when that lies past the clock's range (a
// limit of milliseconds::max() means no limit).
inline std::chrono::steady_clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  if (limit >=
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
    return Clock::time_point::max();
  }
  return now + limit;
}

// Whole milliseconds left until deadline, counted down (zero or less once it has passed).
inline std::chrono::milliseconds TimeLeft(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                               std::chrono::steady_clock::now());
}

// Milliseconds left until deadline as poll() takes them: 0 once it has passed, INT_MAX at most.
inline int PollMillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  const std::chrono::milliseconds left = TimeLeft(deadline);
  if (left.count() <= 0) return 0;
  return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

}  // namespace marrowby
