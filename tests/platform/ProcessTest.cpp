/*
 * FolderOf keeps a name up to and including its last "/", giving "" when there is none.
 * FirstArgument returns argv[1] when argc is at least 2 and "" otherwise. ExecutableFileName must
 * give an absolute path equal to its realpath that the test can execute.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace marrowby {
namespace {

TEST(FolderOf, KeepsUpToLastSlash) {
  const struct {
    const char* name;
    const char* folder;
  } cases[] = {
      {"/usr/bin/marrowby", "/usr/bin/"},
      {"/marrowby", "/"},
      {"bin/marrowby", "bin/"},
      {"a/b/", "a/b/"},
      {"marrowby", ""},
      {"", ""},
      {"C:\\Tools\\marrowby.exe", ""},  // a backslash is an ordinary character here
  };
  for (const auto& c : cases) EXPECT_EQ(FolderOf(c.name), c.folder) << c.name;
}

// Only argv[1] counts: later entries such as "/hidden" are ignored even when argv[1] is empty.
TEST(FirstArgument, IsSecondArgvEntryOrEmpty) {
  const char* none[] = {"marrowby", nullptr};
  const char* one[] = {"marrowby", "/hidden", nullptr};
  const char* two[] = {"marrowby", "x", "/hidden", nullptr};
  const char* empty[] = {"marrowby", "", "/hidden", nullptr};
  // An argc of 0 gives "" without reading argv, which is null here.
  EXPECT_EQ(FirstArgument(0, nullptr), "");
  EXPECT_EQ(FirstArgument(1, none), "");
  EXPECT_EQ(FirstArgument(2, one), "/hidden");
  EXPECT_EQ(FirstArgument(3, two), "x");
  EXPECT_EQ(FirstArgument(3, empty), "");
}

TEST(ExecutableFileName, IsTheResolvedPathOfThisTest) {
  const std::string name = ExecutableFileName();
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.front(), '/');
  char resolved[PATH_MAX];
  ASSERT_NE(realpath(name.c_str(), resolved), nullptr);
  // Equal to realpath means no links, "." or ".." remain in the name.
  EXPECT_EQ(name, resolved);
  EXPECT_EQ(access(name.c_str(), X_OK), 0);
}

}  // namespace
}  // namespace marrowby
