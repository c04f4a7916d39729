// The built executable with a display: it loads the window module, and a hidden run ends by
// itself once the window has been shown.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/program/ChildProcess.h"
#include "tests/support/ScriptedServer.h"

namespace marrowby::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExecutableWithDisplay, HiddenRunLoadsTheWindowPostsAndEnds) {
  char pattern[] = "/tmp/marrowby-display-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nStored"), Close()}});
  std::ofstream(dir + "/marrowby.ini")
      << "[Settings]\nMARROWBYURL=" << server.Url("/in") << "\nLOGFILE=" << dir << "/commit.log\n";
  std::ofstream(dir + "/commit.log") << "Commit report\nRevision: 9\n";
  fs::copy_file(MARROWBY_EXECUTABLE, dir + "/marrowby");

  const Outcome run = RunProgram(dir + "/marrowby", {"/hidden"},
                                 {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir}, dir);

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("name=\"Revision\"\r\n\r\n9\r\n"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace marrowby::testing
