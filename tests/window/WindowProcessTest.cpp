// The built executable with a display: it loads the window module, and a hidden run ends by
// itself once the window has been shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QScreen>
#include <QTimer>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mainwindow/window/MainWindow.h"
#include "tests/program/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaylandListener.h"
#include "tests/window/OffscreenApplication.h"

namespace marrowby::testing {
namespace {

namespace fs = std::filesystem;

// An X server of the test's own (Xvfb on a free display number, no TCP), stopped with the test.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const std::string fd = std::to_string(dup(number[1]));  // the copy stays open in Xvfb
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(number[1]);
    // Xvfb writes its display number and a line end once it takes connections.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string digits;
    char c = 0;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{number[0], POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      if (read(number[0], &c, 1) != 1 || c == '\n') break;
      digits += c;
    }
    close(number[0]);
    if (c == '\n' && !digits.empty()) name_ = ":" + digits;
  }
  ~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The display's name for DISPLAY; empty when Xvfb could not be started.
  const std::string& Name() const noexcept { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST(ExecutableWithDisplay, HiddenRunLoadsTheWindowPostsAndEnds) {
  const VirtualDisplay display;
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  const TempFolder folder;
  const std::string dir = folder.Str();
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nStored"), Close()}});
  std::ofstream(dir + "/marrowby.ini")
      << "[Settings]\nMARROWBYURL=" << server.Url("/in") << "\nLOGFILE=" << dir << "/commit.log\n";
  std::ofstream(dir + "/commit.log") << "Commit report\nRevision: 9\n";
  fs::copy_file(MARROWBY_EXECUTABLE, dir + "/marrowby");

  // The toolkit names the platform it starts on; a platform without a display server is not taken.
  const Outcome run =
      RunProgram(dir + "/marrowby", {"/hidden"},
                 {"DISPLAY=" + display.Name(), "XDG_RUNTIME_DIR=" + dir,
                  "QT_QPA_PLATFORM=offscreen", "QT_LOGGING_RULES=qt.qpa.plugin=true"},
                 dir);

  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(run.errors.find("Attempting to load Qt platform plugin \"xcb\""), std::string::npos)
      << run.errors;
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_NE(server.Requests()[0].find("name=\"Revision\"\r\n\r\n9\r\n"), std::string::npos);
}

// A reachable Wayland display and no X display, on a toolkit without its Wayland plugin: no
// window can be built, and the toolkit is never asked for a platform it cannot load.
TEST(ExecutableWithDisplay, WaylandDisplayWithoutItsPlugin) {
  const QDir installed(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  if (!installed.entryList({"libqwayland*"}).isEmpty()) {
    GTEST_SKIP() << "the toolkit's Wayland plugin is installed";
  }
  const TempFolder folder;
  const std::string dir = folder.Str();
  const int display = ListenAt(dir + "/wayland-0", 8);
  ASSERT_GE(display, 0);
  std::ofstream(dir + "/commit.log") << "Commit report\nRevision: 9\n";
  fs::copy_file(MARROWBY_EXECUTABLE, dir + "/marrowby");
  const std::string wayland = "WAYLAND_DISPLAY=" + dir + "/wayland-0";
  const std::string no_window =
      "marrowby: No display could be opened (the toolkit has no platform plugin for wayland). "
      "Without a display only \"/hidden\" runs.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exit_code;
    std::string errors;
    std::size_t posts;
  } cases[] = {
      {"hidden run posts without a window", {"/hidden"}, {wayland}, 0, "", 1},
      {"hidden run, offscreen asked for",
       {"/hidden"},
       {wayland, "QT_QPA_PLATFORM=offscreen"},
       0,
       "",
       1},
      {"normal run ends with its message", {}, {wayland}, 1, no_window, 0},
      {"normal run, offscreen asked for",
       {},
       {wayland, "QT_QPA_PLATFORM=offscreen"},
       1,
       no_window,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nStored"), Close()}});
    std::ofstream(dir + "/marrowby.ini") << "[Settings]\nMARROWBYURL=" << server.Url("/in")
                                         << "\nLOGFILE=" << dir << "/commit.log\n";

    const Outcome run = RunProgram(dir + "/marrowby", c.args, c.env, dir);

    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.errors, c.errors);
    if (c.posts > 0) {
      EXPECT_TRUE(server.WaitDone(std::chrono::seconds(5)));
    }
    EXPECT_EQ(server.Requests().size(), c.posts);
  }
  close(display);
}

// The check dialog on an X display without a window manager, where the toolkit left to itself
// places a dialog by a guessed frame, off the middle. This test runs itself again in a child
// process whose application object is on that display.
TEST(CheckDialogOnXvfb, CentredOnTheScreen) {
  if (qEnvironmentVariable("MARROWBY_TEST_CHILD") == "check-dialog") {
    EnsureOffscreenApplication();  // on xcb, as the environment says
    Tfrm_Main form("marrowby");
    QRect outer;
    QTimer watch;
    QElapsedTimer shown_for;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      if (!shown_for.isValid()) shown_for.start();
      if (shown_for.elapsed() < 500) return;  // the frame, if any, has settled
      outer = dialog->frameGeometry();
      dialog->close();
    });
    watch.start(20);
    QTimer::singleShot(10000, &watch, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    form.ShowCheckDialog("MARROWBY_URL is empty. Please Check settings.");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::fprintf(stderr, "dialog %d,%d %dx%d on screen %dx%d\n", outer.x(), outer.y(),
                 outer.width(), outer.height(), screen.width(), screen.height());
    ASSERT_FALSE(outer.isNull());
    EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1);
    return;
  }
  const VirtualDisplay display;
  if (display.Name().empty()) GTEST_SKIP() << "no Xvfb";
  const TempFolder folder;
  const Outcome run =
      RunProgram("/proc/self/exe", {"--gtest_filter=CheckDialogOnXvfb.CentredOnTheScreen"},
                 {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                  "XDG_RUNTIME_DIR=" + folder.Str(), "MARROWBY_TEST_CHILD=check-dialog"},
                 folder.Str());
  EXPECT_FALSE(run.killed);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
}

}  // namespace
}  // namespace marrowby::testing
