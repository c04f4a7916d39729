// The built executable run as a commit hook runs it: no display, an empty environment, its own
// marrowby.ini beside it, a scripted server on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/program/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TlsPeer.h"
#include "tests/support/WaylandListener.h"

namespace marrowby::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog =
    "Commit report\n"
    "Revision: 7\n"
    "Repository: /srv/svn/tools\n"
    "Author: \n"
    "bob\n"
    "Comment: \n"
    "\xCF\xF0\xE8\xE2\xE5\xF2\n";  // Cyrillic in Windows-1251

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ + "/bin");
    fs::create_directory(dir_ + "/work");
    Install("marrowby");
  }

  // A copy of the built executable in the bin folder, under name.
  void Install(const std::string& name) {
    program_ = dir_ + "/bin/" + name;
    fs::copy_file(MARROWBY_EXECUTABLE, program_, fs::copy_options::overwrite_existing);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  void Settings(const std::string& url, const std::string& log_file) {
    Write("bin/marrowby.ini", "[Settings]\nMARROWBYURL=" + url + "\nLOGFILE=" + log_file +
                                  "\nBASIC_REPOS_PATH=/srv/svn/\n");
  }
  Outcome Start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return RunProgram(program_, args, env, dir_ + "/work");
  }

  // A hidden run with env and a good log: it ends by itself, posts once and reports nothing.
  void ExpectHiddenRunPosts(const std::vector<std::string>& env) {
    ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nStored"), Close()}});
    Settings(server.Url("/"), dir_ + "/work/commit.log");
    Write("work/commit.log", kLog);

    const Outcome run = Start({"/hidden"}, env);

    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    EXPECT_EQ(server.Requests().size(), 1u);
  }

  const TempFolder folder_;
  const std::string dir_ = folder_.Str();
  std::string program_;
};

// Closes a descriptor when the test ends.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// Connects to the socket at path without waiting; false when it does not take the connection.
bool ConnectsAt(const std::string& path, Descriptor& client) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, path.size());
  client.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  return connect(client.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

TEST_F(Executable, HiddenRunWithoutDisplayPostsAndEnds) {
  ScriptedServer server(
      {{ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nStored"), Close()}});
  // The log file name is relative: it is taken from the current folder, not the executable's.
  Settings(server.Url("/commits"), "commit.log");
  Write("work/commit.log", kLog);

  const Outcome run = Start({"/hidden"});

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "");
  ASSERT_TRUE(server.WaitDone(std::chrono::seconds(5)));
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_EQ(request.rfind("POST /commits HTTP/1.0\r\n", 0), 0u) << request;
  for (const char* field :
       {"name=\"Revision\"\r\n\r\n7\r\n", "name=\"Repository\"\r\n\r\ntools\r\n",
        "name=\"Author\"\r\n\r\nbob\r\n",
        "name=\"Comment\"\r\n\r\n\xCF\xF0\xE8\xE2\xE5\xF2<br><br>\r\n"}) {
    EXPECT_NE(request.find(field), std::string::npos) << field;
  }
}

TEST_F(Executable, HiddenRunWithoutDisplayReportsFailedPostOnStandardError) {
  ScriptedServer server(
      {{ReadRequest(), Send("HTTP/1.0 500 Internal Server Error\r\n\r\n"), Close()}});
  Install("Post.Tool.exe");  // the caption is the application title
  Settings(server.Url("/"), dir_ + "/work/commit.log");
  Write("work/commit.log", kLog);

  const Outcome run = Start({"/hidden"});

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "Post: HTTP/1.0 500 Internal Server Error.\n");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(Executable, WindowModuleThatCannotBeLoadedEndsWithTheLastResortDisplay) {
  Write("bin/marrowby-window.so", "not a module");
  Write("work/commit.log", kLog);
  Settings("http://127.0.0.1:9/", dir_ + "/work/commit.log");

  // A socket taking connections counts as a Wayland display, so a window is to be built.
  const Descriptor display(ListenAt(dir_ + "/wayland-0", 4));
  ASSERT_GE(display.fd, 0);
  const Outcome run = Start({}, {"WAYLAND_DISPLAY=" + dir_ + "/wayland-0"});

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 1);
  const std::regex expected(
      "Application Error: Exception EWindowModuleError in module marrowby at [0-9A-F]{8,}\\.\r\n"
      "Cannot load the window module: " +
      dir_ + "/bin/marrowby-window\\.so: [^\r\n]*[^.]\\.\r\n\n");
  EXPECT_TRUE(std::regex_match(run.errors, expected)) << run.errors;
}

TEST_F(Executable, HiddenRunGivesUpOnAnXDisplayThatNeverAnswers) {
  // X display n on 127.0.0.1 is TCP port 6000 + n: the connection is taken, its setup never
  // answered. The server's port is one the system handed out, so no other program holds it.
  const ScriptedServer display({{Wait(60000)}});
  ASSERT_GT(display.Port(), 6000);

  ExpectHiddenRunPosts({"DISPLAY=127.0.0.1:" + std::to_string(display.Port() - 6000)});
  EXPECT_EQ(display.Accepted(), 1);
}

// Killed while it waits for that display, the run leaves nothing behind that holds the caller's
// standard error: a hook runner waiting for the end of the output is not kept waiting.
TEST_F(Executable, KilledWhileProbingTheDisplayLeavesNothingRunning) {
  const ScriptedServer display({{Wait(60000)}});
  ASSERT_GT(display.Port(), 6000);
  Settings("http://127.0.0.1:9/", dir_ + "/work/commit.log");
  Write("work/commit.log", kLog);
  Conditions killed_early;
  killed_early.kill_after = std::chrono::milliseconds(1000);  // the probe waits up to 3 s

  const Outcome run = RunProgram(program_, {"/hidden"},
                                 {"DISPLAY=127.0.0.1:" + std::to_string(display.Port() - 6000)},
                                 dir_ + "/work", killed_early);

  EXPECT_FALSE(run.killed) << "standard error still held after the run was killed";
  EXPECT_EQ(run.signal, SIGKILL);
  EXPECT_EQ(display.Accepted(), 1);
}

TEST_F(Executable, HiddenRunGivesUpOnAWaylandDisplayTakingNoConnections) {
  const std::string path = dir_ + "/wayland-0";
  // A backlog of 0 holds one connection that is never accepted; a further connect would wait.
  const Descriptor listener(ListenAt(path, 0));
  ASSERT_GE(listener.fd, 0);
  Descriptor waiting(-1);
  ASSERT_TRUE(ConnectsAt(path, waiting));
  Descriptor refused(-1);
  ASSERT_FALSE(ConnectsAt(path, refused)) << "the backlog is not full";

  ExpectHiddenRunPosts({"WAYLAND_DISPLAY=" + path});
}

// "--help" and "--version" answer on standard output before anything else: no settings file, no
// display, an empty environment.
TEST_F(Executable, InformationRequestsAnswerOnStandardOutput) {
  const struct {
    const char* argument;
    const char* output;  // ending in "*": compared by its start
  } cases[] = {
      {"--help", "Usage: marrowby [/hidden]\n       marrowby --help | --version\n*"},
      {"--version", "marrowby " MARROWBY_VERSION "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    const std::string out = dir_ + "/out";
    const Outcome run =
        RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" >\"$2\"", program_, c.argument, out}, {},
                   dir_ + "/work");
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, "");
    std::ifstream file(out, std::ios::binary);
    const std::string output{std::istreambuf_iterator<char>(file), {}};
    const std::string expected = c.output;
    if (expected.back() == '*') {
      EXPECT_EQ(output.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
      EXPECT_TRUE(output.ends_with("See marrowby(1).\n")) << output;
    } else {
      EXPECT_EQ(output, expected);
    }

    // An answer that cannot be written is no success.
    const Outcome full =
        RunProgram("/bin/sh", {"-c", "exec \"$0\" \"$1\" >/dev/full", program_, c.argument}, {},
                   dir_ + "/work");
    EXPECT_EQ(full.exit_code, 1);
    EXPECT_EQ(full.errors, "marrowby: Cannot write to standard output: No space left on device.\n");
  }
}

// "log?" passes the settings check on a file it matches, while the name itself is a FIFO that a
// writer holds open: the load fails at once instead of waiting for the writer.
TEST_F(Executable, HiddenRunNeverWaitsOnALogThatIsNoRegularFile) {
  for (int i = 1; i <= 8; ++i) Write("work/log" + std::to_string(i), kLog);
  const std::string fifo = dir_ + "/work/log?";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const Descriptor writer(open(fifo.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(writer.fd, 0);
  Settings("http://127.0.0.1:9/", fifo);

  const Outcome run = Start({"/hidden"});

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.errors, "marrowby: Cannot open file \"" + fifo + "\". Not a regular file.\n");
}

// A failed post whose connection is kept alive, run with a standard error that no one can read:
// the failure line goes nowhere (never into the kept connection) and the run ends as usual.
TEST_F(Executable, FailureLineWithoutAReadableStandardError) {
  const struct {
    const char* name;
    Conditions conditions;
  } cases[] = {
      {"StandardErrorClosed", {{2}, false}},
      {"NobodyReadsStandardError", {{}, true}},
  };
  Write("work/commit.log", kLog);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ReadRequest(),
                            Send("HTTP/1.0 500 Boom\r\nConnection: keep-alive\r\n"
                                 "Content-Length: 0\r\n\r\n"),
                            ReadRequest()}});
    Settings(server.Url("/"), dir_ + "/work/commit.log");

    const Outcome run = RunProgram(program_, {"/hidden"}, {}, dir_ + "/work", c.conditions);

    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, 0);
    ASSERT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1], "") << "sent after the request on the kept connection";
  }
}

TEST_F(Executable, HiddenRunPostsOverHttpsWithTheAuthorityBesideItsSettings) {
  const TestPki& pki = TestPki::Get();
  fs::create_directory(dir_ + "/bin/certs");
  fs::copy_file(pki.File("ca.pem"), dir_ + "/bin/certs/ca.pem");
  Write("work/commit.log", kLog);
  struct Row {
    const char* certificate;
    const char* errors;
  } rows[] = {
      {"server", ""},
      {"expired", "marrowby: Certificate of 127.0.0.1 has expired.\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.certificate);
    ScriptedServer server(
        {{ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nStored"), Close()}},
        TlsIdentity{.certificate = row.certificate});
    Write("bin/marrowby.ini", "[Settings]\nMARROWBYURL=" + server.Url("/commits") +
                                  "\nLOGFILE=commit.log\nHTTPS_CA=certs/ca.pem\n");

    const Outcome run = Start({"/hidden"});

    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.errors, row.errors);
    EXPECT_EQ(server.Requests().size(), row.errors[0] == '\0' ? 1u : 0u);
  }
}

TEST_F(Executable, TlsModuleIsLoadedOnlyForAnHttpsPost) {
  Write("bin/marrowby-tls.so", "not a module");
  Write("work/commit.log", kLog);
  {
    SCOPED_TRACE("plain post");
    ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nStored"), Close()}});
    Write("bin/marrowby.ini",
          "[Settings]\nMARROWBYURL=" + server.Url("/") + "\nLOGFILE=commit.log\nHTTPS_CA=system\n");
    const Outcome run = Start({"/hidden"});
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(server.Requests().size(), 1u);
  }
  {
    SCOPED_TRACE("https post");
    Write("bin/marrowby.ini",
          "[Settings]\nMARROWBYURL=https://127.0.0.1:9/\nLOGFILE=commit.log\nHTTPS_CA=system\n");
    const Outcome run = Start({"/hidden"});
    EXPECT_EQ(run.exit_code, 0);
    const std::regex expected("marrowby: Cannot load the TLS module: " + dir_ +
                              "/bin/marrowby-tls\\.so: [^\n]*\n");
    EXPECT_TRUE(std::regex_match(run.errors, expected)) << run.errors;
  }
}

// Runs in which no post is made: what standard error shows and the exit code.
TEST_F(Executable, RunsWithoutPost) {
  const std::string unreachable_wayland = "XDG_RUNTIME_DIR=" + dir_;
  const struct {
    const char* name;
    const char* settings;  // "{dir}" is the temp folder; nullptr: no settings file
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    const char* errors;  // "{dir}" is the temp folder; ending in "*": compared by its start
  } cases[] = {
      {"NoSettingsFile",
       nullptr,
       {"/hidden"},
       {},
       0,
       "Error: File with logs \"\" is not found. Please Check settings.\n"},
      {"BothChecksFailOnlyFirstShown",
       "[Settings]\nLOGFILE={dir}/none.log\n",
       {"/hidden"},
       {},
       0,
       "Error: File with logs \"{dir}/none.log\" is not found. Please Check settings.\n"},
      {"EmptyUrl",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden", "more"},
       {},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"LoadFailureEndsTheRun",
       "[Settings]\nMARROWBYURL=http://127.0.0.1:9/\nLOGFILE={dir}/work/commit.lo?\n",
       {"/hidden"},
       {},
       0,
       "marrowby: Cannot open file \"{dir}/work/commit.lo?\"*"},
      {"UnreachableXDisplay",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden"},
       {"DISPLAY=:4729"},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"UnreachableWaylandDisplay",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden"},
       {"WAYLAND_DISPLAY=wayland-9", unreachable_wayland.c_str()},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"ToolkitAskedForXWithoutOne",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden"},
       {"QT_QPA_PLATFORM=xcb"},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      // Toolkit platforms without a display server: nobody would see a message box there.
      {"ToolkitPlatformWithoutDisplayServer",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden"},
       {"QT_QPA_PLATFORM=offscreen"},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"ToolkitPlatformsDrawingOnTheScreen",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden"},
       {"QT_QPA_PLATFORM=linuxfb;eglfs;vkkhrdisplay"},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"NormalModeNeedsADisplay", nullptr, {}, {}, 1, "marrowby: No display could be opened*"},
      {"NormalModeNeedsADisplayServer",
       nullptr,
       {},
       {"QT_QPA_PLATFORM=offscreen"},
       1,
       "marrowby: No display could be opened*"},
      {"HelpAfterTheFirstArgumentIsNotLookedAt",
       "[Settings]\nLOGFILE={dir}/work/commit.log\n",
       {"/hidden", "--help"},
       {},
       0,
       "Error: MARROWBY_URL is empty. Please Check settings.\n"},
      {"SwitchesLikeHelpAreNormalMode",
       nullptr,
       {"--HELP"},
       {},
       1,
       "marrowby: No display could be opened*"},
      {"VersionWithMoreIsNormalMode",
       nullptr,
       {"--version=1"},
       {},
       1,
       "marrowby: No display could be opened*"},
      {"OtherFirstArgumentIsNormalMode",
       nullptr,
       {"/HIDDEN", "/hidden"},
       {"DISPLAY=:4729"},
       1,
       "marrowby: No display could be opened*"},
  };
  Write("work/commit.log", kLog);
  const auto expand = [&](std::string text) {
    for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
      text.replace(at, 5, dir_);
    }
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ + "/bin/marrowby.ini");
    if (c.settings != nullptr) Write("bin/marrowby.ini", expand(c.settings));

    const Outcome run = Start(c.args, c.env);

    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.exit_code, c.exit_code);
    const std::string expected = expand(c.errors);
    if (expected.back() == '*') {
      EXPECT_EQ(run.errors.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
      EXPECT_EQ(run.errors.back(), '\n');
      EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << run.errors;
    } else {
      EXPECT_EQ(run.errors, expected);
    }
  }
}

}  // namespace
}  // namespace marrowby::testing
