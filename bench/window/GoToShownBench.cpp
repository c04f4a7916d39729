// The time from a click on Go to the reply painted in the results view, for a 64 MiB reply of
// 60-byte lines, a 20 MiB reply on one line and a 1 KB reply, each from a fresh window on the
// display the environment names. Prints the median of a few clicks per reply.
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "mainwindow/MainForm.h"
#include "mainwindow/window/MainWindow.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"

namespace marrowby {
namespace {

using testing::ReadRequest;
using testing::ScriptedServer;
using testing::Send;
using testing::TempFolder;

constexpr std::size_t kMiB = std::size_t{1024} * 1024;
constexpr int kClicks = 3;

std::string Repeated(const std::string& piece, std::size_t size) {
  std::string text;
  text.reserve(size + piece.size());
  while (text.size() < size) text += piece;
  text.resize(size);
  return text;
}

// Milliseconds from the click to the view painted with the reply.
double ClickToShown(const TempFolder& folder, const std::string& reply) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\nContent-Length: " +
                                              std::to_string(reply.size()) + "\r\n\r\n" + reply)}});
  folder.Write("marrowby.ini", "[Settings]\nMARROWBYURL=" + server.Url("/in") +
                                   "\nLOGFILE=" + folder.Str() + "/commit.log\n");
  Tfrm_Main form("marrowby");
  CreateMainForm(form, {"", folder.Str() + "/marrowby"});
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) std::fprintf(stderr, "window not exposed\n");
  QApplication::processEvents();

  QElapsedTimer timer;
  timer.start();
  QTest::mouseClick(form.btn_Go, Qt::LeftButton);
  form.repaint();
  QApplication::processEvents();
  QApplication::sync();
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

int Run(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  const TempFolder folder;
  folder.Write("commit.log", "Commit report\r\nRevision: 1234\r\nAuthor: \r\nalice\r\n");

  std::string line = "Revision 1234 stored; \xcf\xf0\xe8\xe2\xe5\xf2 tools/trunk by alice";
  line.resize(58, '.');
  const struct {
    const char* name;
    std::string reply;
  } cases[] = {
      {"64 MiB, 60-byte lines", Repeated(line + "\r\n", 64 * kMiB / 60 * 60)},
      {"20 MiB, one line",
       Repeated("<div class=\"x\">\xcf\xf0\xe8\xe2\xe5\xf2, world</div>", 20 * kMiB)},
      {"1 KB", Repeated("Stored revision 1234 by alice\r\n", 1024)},
  };
  std::printf("from a click on Go to the reply painted, median of %d clicks (fresh window each)\n",
              kClicks);
  for (const auto& c : cases) {
    std::vector<double> ms;
    for (int i = 0; i < kClicks; ++i) ms.push_back(ClickToShown(folder, c.reply));
    std::sort(ms.begin(), ms.end());
    std::printf("  %-22s %9.1f ms\n", c.name, ms[ms.size() / 2]);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace
}  // namespace marrowby

int main(int argc, char** argv) {
  try {
    return marrowby::Run(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_window_go: %s\n", failure.what());
    return 1;
  }
}
