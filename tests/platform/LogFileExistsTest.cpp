#include "platform/FileTest.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempFolder.h"

namespace marrowby {
namespace {

namespace fs = std::filesystem;

// Seconds of a local date at noon, far enough from any year's edge for every time zone.
std::time_t LocalNoon(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

class LogFileExistsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = folder_.Path();
    previous_ = fs::current_path();
    std::ofstream(root_ / "commit.txt") << "Revision: 1\n";
    std::ofstream(root_ / ".hidden.log") << "x";
    fs::create_directory(root_ / "logs.d");
    fs::create_directory(root_ / "sub");
    std::ofstream(root_ / "sub" / "inner.txt") << "x";
    fs::create_symlink(root_ / "commit.txt", root_ / "link.txt");
    fs::create_symlink(root_ / "sub", root_ / "linkdir");
    fs::create_symlink(root_ / "gone.txt", root_ / "dangling.txt");
    ASSERT_EQ(mkfifo((root_ / "pipe").c_str(), 0600), 0);
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(previous_); }
  // Sets the last-write time; false when the file system cannot keep it.
  bool SetWriteTime(const fs::path& file, std::time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    struct stat info {};
    return utimensat(AT_FDCWD, file.c_str(), times, 0) == 0 && stat(file.c_str(), &info) == 0 &&
           info.st_mtim.tv_sec == seconds;
  }
  const testing::TempFolder folder_;
  fs::path root_;
  fs::path previous_;
};

TEST_F(LogFileExistsTest, Names) {
  const struct {
    std::string name;
    bool exists;
  } cases[] = {
      {"", false},
      {(root_ / "commit.txt").string(), true},
      {"commit.txt", true},  // relative to the current folder
      {"./sub/inner.txt", true},
      {"sub/../commit.txt", true},
      {(root_ / "missing.txt").string(), false},
      {"Commit.txt", false},  // names are case-sensitive here
      {(root_ / "logs.d").string(), false},
      {"logs.d", false},
      {"commit.txt/", false},
      {std::string("commit.txt\0x", 12), false},
      {"link.txt", true},  // a link to a file is a file
      {"linkdir", false},
      {"dangling.txt", false},
      {"pipe", false},  // not a regular file: loading it would block
      {"/dev/null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LogFileExists(c.name), c.exists) << c.name;
}

TEST_F(LogFileExistsTest, Patterns) {
  const struct {
    std::string name;
    bool exists;
  } cases[] = {
      {"commit.*", true},       {"c?mmit.txt", true},   {(root_ / "comm*").string(), true},
      {"sub/*.txt", true},      {"*inner*", false},  // the folder part is not searched into
      {"logs.*", false},                             // matches only a folder
      {"*.d", false},           {".hid*", true},        {"*.log", true},  // dot files count as well
      {"nothing*", false},      {"commit.tx?x", false}, {"missing/*.txt", false},
      {"[c]ommit.txt*", false},  // "[" is no pattern character
      {"*/inner.txt", false},    // no folder is named "*"
  };
  for (const auto& c : cases) EXPECT_EQ(LogFileExists(c.name), c.exists) << c.name;
}

TEST_F(LogFileExistsTest, WriteTimeMustBeADosDate) {
  const struct {
    int year;
    bool exists;
  } cases[] = {
      {1970, false}, {1979, false}, {1980, true}, {2024, true}, {2107, true}, {2108, false},
  };
  for (const auto& c : cases) {
    const std::time_t when = LocalNoon(c.year, c.year == 1980 ? 1 : 6, c.year == 1980 ? 2 : 15);
    if (!SetWriteTime(root_ / "commit.txt", when)) {
      // Some file systems cannot store times after 2038 or before 1970.
      std::cout << "note: the file system here cannot keep a write time in " << c.year
                << "; that row is skipped\n";
      continue;
    }
    EXPECT_EQ(LogFileExists("commit.txt"), c.exists) << c.year;
    EXPECT_EQ(LogFileExists("commit.t*"), c.exists) << c.year;
  }
}

}  // namespace
}  // namespace marrowby
