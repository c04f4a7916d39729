// The Qt window on the offscreen platform: its layout, the Go button against a scripted server,
// the message boxes, the end request, and the user's edits on the wire.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "mainwindow/MainForm.h"
#include "mainwindow/window/MainWindow.h"
#include "mainwindow/window/ResultsView.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "tests/window/OffscreenApplication.h"

// Shows QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << text.toStdString();
}

namespace marrowby {
inline void PrintTo(const TextPos& pos, std::ostream* out) {
  *out << "line " << pos.line << " column " << pos.column;
}
}  // namespace marrowby

namespace marrowby::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog =
    "Commit report\r\n"
    "Revision: 7\r\n"
    "Author: \r\n"
    "bob\r\n"
    "Comment: \r\n"
    "\xCF\xF0\xE8\xE2\xE5\xF2\xA0\x98\r\n";  // Cyrillic, a no-break space, an unassigned byte

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Length: 13\r\n\r\nStored\r\n\xCC\xE8\xF0!\r\n";

// The field's part of a posted body: its name line, the empty line, the value and its line end.
std::string Field(const std::string& name, const std::string& value) {
  return "name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// The results view's text as shown, one "\n" per line break.
QString Shown(const Tfrm_Main& form) {
  return form.mem_Results->toPlainText();
}

class Window : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureOffscreenApplication(); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  void Settings(const std::string& url, const std::string& log_name = "commit.log") {
    Write("marrowby.ini",
          "[Settings]\nMARROWBYURL=" + url + "\nLOGFILE=" + dir_ + "/" + log_name + "\n");
  }
  ProcessFacts Facts(const std::string& first_argument = "") {
    return {first_argument, dir_ + "/marrowby"};
  }
  // Shows the window and runs its loop; an end request that never comes ends it with 3.
  int Run(Tfrm_Main& form) {
    QTimer::singleShot(15000, &test_timers_, [] { QCoreApplication::exit(3); });
    return form.ShowAndRun();
  }

  // Calls look at every modal widget that opens until it returns true; gives up after limit_ms.
  void WatchModal(std::function<bool(QWidget*)> look, int limit_ms = 10000) {
    auto* timer = new QTimer(&test_timers_);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, look, started, limit_ms] {
      QWidget* modal = QApplication::activeModalWidget();
      if ((modal != nullptr && modal->isVisible() && look(modal)) ||
          started->elapsed() > limit_ms) {
        timer->stop();
        timer->deleteLater();
      }
    });
    timer->start(20);
  }

  // The owner of every timer a test starts: they end with the test, so none fires into a later
  // one with references to the locals of a test that has returned.
  QObject test_timers_;
  const TempFolder folder_;
  const std::string dir_ = folder_.Str();
};

TEST(ScaledToTextHeight, StoredValuesToTheNearestPixel) {
  const struct {
    int stored, text_height, scaled;
  } rows[] = {
      {850, 13, 850}, {459, 13, 459},  {8, 13, 8},  {850, 14, 915}, {459, 14, 494}, {75, 14, 81},
      {25, 14, 27},   {850, 16, 1046}, {8, 16, 10}, {850, 11, 719}, {1, 19, 1},  // 1.46 rounds down
      {1, 20, 2},                                                                // 1.54 rounds up
      {0, 16, 0},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ScaledToTextHeight(row.stored, row.text_height), row.scaled)
        << row.stored << " at " << row.text_height;
  }
}

TEST_F(Window, FixedLayoutScaledByTextHeight) {
  Tfrm_Main form("marrowby");
  const int h = form.TextHeight();
  const auto s = [h](int stored) { return ScaledToTextHeight(stored, h); };

  EXPECT_EQ(form.windowTitle(), "Marrowby by http://www.example.org");
  EXPECT_EQ(form.size(), QSize(s(850), s(459)));
  if (h == 13) {
    EXPECT_EQ(form.size(), QSize(850, 459));
  }
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form.btn_Go->geometry(), QRect(s(8), s(8), s(75), s(25)));
  EXPECT_EQ(form.btn_Go->text(), "Go");
  EXPECT_EQ(form.Label1->pos(), QPoint(s(8), s(40)));
  EXPECT_EQ(form.Label1->text(), "Results:");
  EXPECT_EQ(form.mem_Results->geometry(), QRect(s(8), s(56), s(833), s(393)));
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(form.mem_Results->font().pixelSize(), 11);
  EXPECT_EQ(form.mem_Results->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.mem_Results->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_TRUE(form.mem_Results->toPlainText().isEmpty());

  // No wrapping: a line wider than the view stays one line, reached with the horizontal bar.
  form.SetResultsText(std::string(2000, 'x'));
  EXPECT_EQ(form.mem_Results->Lines().Count(), 1u);
  EXPECT_GT(form.mem_Results->horizontalScrollBar()->maximum(), 0);
  // Editable.
  QTest::keyClick(form.mem_Results, Qt::Key_Y);
  EXPECT_EQ(form.mem_Results->toPlainText(), "y" + QString(2000, u'x'));
}

TEST_F(Window, FocusStartsOnGoAndTabMovesBetweenTheTwoControls) {
  Tfrm_Main form("marrowby");
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(QApplication::focusWidget(), form.btn_Go);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.mem_Results);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form.btn_Go);
  EXPECT_TRUE(form.mem_Results->toPlainText().isEmpty());
}

TEST_F(Window, GoPostsTheLogAsLoadedAndShowsTheReply) {
  ScriptedServer server({{ReadRequest(), Send(kOk), Close()}});
  Settings(server.Url("/in"));
  Write("commit.log", kLog);
  Tfrm_Main form("marrowby");
  CreateMainForm(form, Facts());
  EXPECT_EQ(Shown(form), QString::fromUtf8("Commit report\nRevision: 7\nAuthor: \nbob\nComment: \n"
                                           "Привет\u00A0\u0098\n"));

  form.btn_Go->click();

  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  EXPECT_NE(request.find(Field("Revision", "7")), std::string::npos);
  EXPECT_NE(request.find(Field("Author", "bob")), std::string::npos);
  // Text the user did not touch goes out byte for byte.
  EXPECT_NE(request.find(Field("Comment", "\xCF\xF0\xE8\xE2\xE5\xF2\xA0\x98<br><br>")),
            std::string::npos);
  EXPECT_EQ(Shown(form), QString::fromUtf8("Stored\nМир!\n"));
  EXPECT_EQ(form.ResultsLines().Text(), "Stored\r\n\xCC\xE8\xF0!\r\n");
}

TEST_F(Window, TypedTextIsPostedInWindows1251) {
  ScriptedServer server({{ReadRequest(), Send(kOk), Close()}});
  Settings(server.Url("/in"));
  Write("commit.log", "Commit report\r\nRevision: 7\r\nComment: \r\n\xA0");
  Tfrm_Main form("marrowby");
  CreateMainForm(form, Facts());

  QTest::keyClick(form.mem_Results, Qt::Key_End, Qt::ControlModifier);
  for (const QString& typed : {QString::fromUtf8("Привет"), QString::fromUtf8("✓")}) {
    for (const QChar c : typed) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(form.mem_Results, &press);
    }
    QTest::keyClick(form.mem_Results, Qt::Key_Return);
  }
  form.btn_Go->click();

  ASSERT_EQ(server.Requests().size(), 1u);
  // Enter gives CR LF; a character outside the code page gives "?"; the no-break space stays.
  EXPECT_NE(
      server.Requests()[0].find(Field("Comment", "\xA0\xCF\xF0\xE8\xE2\xE5\xF2<br>?<br><br>")),
      std::string::npos)
      << server.Requests()[0];
}

TEST_F(Window, SameTextAgainLeavesTheViewAloneUnlessEdited) {
  Tfrm_Main form("marrowby");
  ResultsView* view = form.mem_Results;
  form.SetResultsText("one\r\ntwo\r\nthree");
  view->SetCaret({1, 1});

  // The same bytes once line breaks are made CR LF: the caret stays.
  form.SetResultsText("one\ntwo\nthree");
  EXPECT_EQ(view->Caret(), (TextPos{1, 1}));

  // An edit read back as a scan reads it, then a reply of the same text: the edit can be undone.
  QTest::keyClick(view, Qt::Key_X);
  form.ResultsLines();
  form.SetResultsText("one\r\ntxwo\r\nthree");
  EXPECT_EQ(Shown(form), "one\ntxwo\nthree");
  EXPECT_EQ(view->Caret(), (TextPos{1, 2}));
  EXPECT_TRUE(view->IsUndoAvailable());

  // An edit not read back yet: the text set replaces it, although the bytes held are the same.
  QTest::keyClick(view, Qt::Key_Y);
  form.SetResultsText("one\r\ntxwo\r\nthree");
  EXPECT_EQ(Shown(form), "one\ntxwo\nthree");
  EXPECT_EQ(form.ResultsLines().Text(), "one\r\ntxwo\r\nthree");
}

TEST_F(Window, FailedGoShowsTheFailureAndKeepsTheView) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.1 404 Not Found\r\n\r\n"), Close()}});
  Settings(server.Url("/in"));
  Write("commit.log", kLog);
  Tfrm_Main form("Reporter");
  CreateMainForm(form, Facts());
  const QString shown = form.mem_Results->toPlainText();

  QString caption, text;
  bool error_icon = false, only_ok = false;
  WatchModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    caption = box->windowTitle();
    text = box->text();
    error_icon = box->icon() == QMessageBox::Critical;
    only_ok = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  form.btn_Go->click();

  EXPECT_EQ(caption, "Reporter");
  EXPECT_EQ(text, "HTTP/1.1 404 Not Found.");
  EXPECT_TRUE(error_icon);
  EXPECT_TRUE(only_ok);
  EXPECT_EQ(form.mem_Results->toPlainText(), shown);
}

// A hidden run whose post fails: the box waits for OK although the end request is pending, then
// the window is shown and the run ends by itself.
TEST_F(Window, HiddenRunShowsItsFailureUntilOkThenEnds) {
  ScriptedServer server(
      {{ReadRequest(), Send("HTTP/1.0 500 Internal Server Error\r\n\r\n"), Close()}});
  Settings(server.Url("/in"));
  Write("commit.log", kLog);
  Tfrm_Main form("marrowby");

  QString text;
  bool window_hidden_meanwhile = false;
  QElapsedTimer open_for;
  WatchModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    if (!open_for.isValid()) open_for.start();
    // Give a pending end request time to close the box, which it must not do.
    if (open_for.elapsed() < 300) return false;
    text = box->text();
    window_hidden_meanwhile = !form.isVisible();
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  CreateMainForm(form, Facts("/hidden"));

  EXPECT_EQ(text, "HTTP/1.0 500 Internal Server Error.");
  EXPECT_TRUE(window_hidden_meanwhile);
  EXPECT_EQ(Run(form), 0);
  EXPECT_EQ(server.Requests().size(), 1u);
}

// After a failed load a hidden run's window stays open; a Go from it fails while the loop runs,
// and its box too waits for OK before the end request is taken.
TEST_F(Window, GoFromTheRunningLoopInHiddenModeEndsAfterItsBox) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 503 Busy\r\n\r\n"), Close()}});
  Settings(server.Url("/in"), "commit.lo?");
  Write("commit.log", kLog);
  Tfrm_Main form("marrowby");

  std::vector<QString> texts;
  QElapsedTimer open_for;
  WatchModal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return false;
    texts.push_back(box->text());
    box->button(QMessageBox::Ok)->click();
    return true;
  });
  CreateMainForm(form, Facts("/hidden"));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].startsWith("Cannot open file \"" + QString::fromStdString(dir_)));

  QTimer::singleShot(0, &form, [&] {
    WatchModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box == nullptr) return false;
      if (!open_for.isValid()) open_for.start();
      if (open_for.elapsed() < 300) return false;
      texts.push_back(box->text());
      box->button(QMessageBox::Ok)->click();
      return true;
    });
    form.btn_Go->click();
  });
  EXPECT_EQ(Run(form), 0);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1], "HTTP/1.0 503 Busy.");
}

TEST_F(Window, CheckDialogThenTheRunEnds) {
  Settings("", "commit.log");
  Write("commit.log", kLog);
  Tfrm_Main form("marrowby");

  QString caption, text;
  WatchModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr) return false;
    caption = dialog->windowTitle();
    for (auto* label : dialog->findChildren<QLabel*>()) text += label->text();
    auto* ok = dialog->findChild<QPushButton*>();
    EXPECT_TRUE(ok != nullptr && ok->isDefault() && ok->text() == "OK");
    // Centred on the screen, to the pixel that halving an odd size leaves.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer = dialog->frameGeometry();
    EXPECT_LE(std::abs(outer.center().x() - screen.center().x()), 1) << outer.x();
    EXPECT_LE(std::abs(outer.center().y() - screen.center().y()), 1) << outer.y();
    QTest::keyClick(dialog, Qt::Key_Escape);
    return true;
  });
  CreateMainForm(form, Facts("/hidden"));

  EXPECT_EQ(caption, "Error");
  EXPECT_EQ(text, "MARROWBY_URL is empty. Please Check settings.");
  EXPECT_TRUE(form.mem_Results->toPlainText().isEmpty());
  EXPECT_EQ(Run(form), 0);
}

TEST_F(Window, ClosingTheWindowEndsTheRun) {
  Settings("http://127.0.0.1:9/");
  Write("commit.log", kLog);
  Tfrm_Main form("marrowby");
  CreateMainForm(form, Facts());
  QTimer::singleShot(0, &form, [&] { form.close(); });
  EXPECT_EQ(Run(form), 0);
}

}  // namespace
}  // namespace marrowby::testing
