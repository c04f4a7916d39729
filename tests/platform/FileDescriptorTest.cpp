/*
 * Checks that a FileDescriptor closes its descriptor when destroyed, which shows as fcntl failing
 * with EBADF afterwards, and that a negative result from a failed open is kept as it is.
 */
#include "platform/FileDescriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

namespace marrowby {
namespace {

TEST(FileDescriptor, ClosesWhatItOwnsWhenItLeavesScope) {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    const FileDescriptor owner(fd);
    EXPECT_EQ(owner.get(), fd);
    EXPECT_NE(::fcntl(fd, F_GETFD), -1);
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(FileDescriptor, AFailedOpenOwnsNothing) {
  const FileDescriptor owner(::open("/nonexistent/marrowby", O_RDONLY | O_CLOEXEC));
  EXPECT_LT(owner.get(), 0);
}

}  // namespace
}  // namespace marrowby
