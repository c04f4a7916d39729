/*
 * DeadlineAfter adds a limit to the steady clock's now, PollMillisecondsUntil turns a deadline
 * into an int of milliseconds for a poll timeout, and TimeLeft gives the remaining duration. A
 * limit too large for the clock gives the clock's maximum, which comes back as INT_MAX.
 */
#include "platform/Deadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace marrowby {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(Deadline, LimitsBeyondTheClockMeanNoDeadline) {
  EXPECT_EQ(DeadlineAfter(milliseconds::max()), Clock::time_point::max());
  EXPECT_EQ(PollMillisecondsUntil(Clock::time_point::max()), INT_MAX);
}

TEST(Deadline, ComesBackAsTheTimeLeft) {
  const Clock::time_point before = Clock::now();
  // The deadline must lie between now before and after the call, plus the limit.
  const Clock::time_point deadline = DeadlineAfter(milliseconds(5000));
  EXPECT_GE(deadline, before + milliseconds(5000));
  EXPECT_LE(deadline, Clock::now() + milliseconds(5000));
  const int left = PollMillisecondsUntil(deadline);
  EXPECT_GT(left, 0);
  EXPECT_LE(left, 5000);
  EXPECT_LE(TimeLeft(deadline), milliseconds(5000));
}

TEST(Deadline, PassedDeadlinesLeaveNothing) {
  // Zero and negative limits give a deadline already passed; the poll value stops at 0, while
  // TimeLeft may be negative.
  for (const milliseconds limit : {milliseconds(0), milliseconds(-1), milliseconds(-60000)}) {
    const Clock::time_point deadline = DeadlineAfter(limit);
    EXPECT_LE(deadline, Clock::now()) << limit.count();
    EXPECT_EQ(PollMillisecondsUntil(deadline), 0) << limit.count();
    EXPECT_LE(TimeLeft(deadline), milliseconds::zero()) << limit.count();
  }
}

}  // namespace
}  // namespace marrowby
