// The results view on the offscreen platform: caret keys, selection, the clipboard and undo on a
// large text and on a long line, the mouse, the capacity, and the bytes after edits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTest>
#include <ostream>
#include <string>
#include <vector>

#include "mainwindow/MainForm.h"
#include "mainwindow/window/MainWindow.h"
#include "mainwindow/window/ResultsView.h"
#include "tests/window/OffscreenApplication.h"

namespace marrowby {
inline void PrintTo(const TextPos& pos, std::ostream* out) {
  *out << "line " << pos.line << " column " << pos.column;
}
}  // namespace marrowby

namespace marrowby::testing {
namespace {

constexpr std::size_t kLargeLines = 200000;

// Line i of the large text: 10 x's, but 3 on every third line from line 1 on.
std::size_t LargeLength(std::size_t line) {
  return line % 3 == 1 ? 3 : 10;
}

std::string LargeText() {
  std::string text;
  for (std::size_t line = 0; line < kLargeLines; ++line) {
    if (line > 0) text += "\r\n";
    text.append(LargeLength(line), 'x');
  }
  return text;
}

class ResultsViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureOffscreenApplication(); }

  // A view of 400 x 200 pixels showing text, focused.
  ResultsView& Show(const std::string& text) {
    lines_.SetText(text);
    view_.resize(400, 200);
    view_.ShowLines(&lines_);
    view_.show();
    view_.setFocus();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view_));
    return view_;
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&view_, key, modifiers);
  }
  void Type(const QString& text) {
    for (const QChar c : text) QTest::keyClick(&view_, c.toLatin1());
  }
  int RowsShown() const { return view_.viewport()->height() / view_.fontMetrics().height(); }
  // The caret is on one of the lines shown.
  void ExpectCaretShown() const {
    const auto first = static_cast<std::size_t>(view_.FirstVisibleLine());
    EXPECT_LE(first, view_.Caret().line);
    EXPECT_LT(view_.Caret().line, first + static_cast<std::size_t>(RowsShown()));
  }

  LogLines lines_;
  ResultsView view_;
};

TEST_F(ResultsViewTest, CaretKeysOnALargeText) {
  Show(LargeText());
  const std::size_t last = kLargeLines - 1;
  const std::size_t last_end = LargeLength(last);
  const struct {
    const char* name;
    TextPos from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    TextPos to;
  } cases[] = {
      {"Ctrl+End", {0, 0}, Qt::Key_End, Qt::ControlModifier, {last, last_end}},
      {"Ctrl+Home", {last, 2}, Qt::Key_Home, Qt::ControlModifier, {0, 0}},
      {"Right at a line end", {0, 10}, Qt::Key_Right, Qt::NoModifier, {1, 0}},
      {"Left at a line start", {1, 0}, Qt::Key_Left, Qt::NoModifier, {0, 10}},
      {"Left at the start", {0, 0}, Qt::Key_Left, Qt::NoModifier, {0, 0}},
      {"Right at the end", {last, last_end}, Qt::Key_Right, Qt::NoModifier, {last, last_end}},
      {"End", {5, 2}, Qt::Key_End, Qt::NoModifier, {5, 10}},
      {"Home", {5, 7}, Qt::Key_Home, Qt::NoModifier, {5, 0}},
      {"Down onto a short line", {0, 8}, Qt::Key_Down, Qt::NoModifier, {1, 3}},
      {"Up at the top", {0, 4}, Qt::Key_Up, Qt::NoModifier, {0, 4}},
      {"Down at the bottom", {last, 1}, Qt::Key_Down, Qt::NoModifier, {last, 1}},
      {"Up in the middle", {100002, 4}, Qt::Key_Up, Qt::NoModifier, {100001, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view_.SetCaret(c.from);
    Key(c.key, c.modifiers);
    EXPECT_EQ(view_.Caret(), c.to);
    EXPECT_EQ(view_.Anchor(), c.to);
    ExpectCaretShown();
  }

  // Up and down keep the column the caret came from across a shorter line.
  view_.SetCaret({3, 8});
  Key(Qt::Key_Down);
  EXPECT_EQ(view_.Caret(), (TextPos{4, 3}));
  Key(Qt::Key_Down);
  EXPECT_EQ(view_.Caret(), (TextPos{5, 8}));

  // Ctrl+End shows the end; Page Up and Page Down move the caret and the view by one page.
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view_.verticalScrollBar()->value(), view_.verticalScrollBar()->maximum());
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view_.FirstVisibleLine(), 0);
  view_.SetCaret({0, 0});
  Key(Qt::Key_PageDown);
  const std::size_t page = view_.Caret().line;
  EXPECT_GT(page, 1u);
  EXPECT_LE(page, static_cast<std::size_t>(RowsShown()));
  EXPECT_EQ(static_cast<std::size_t>(view_.FirstVisibleLine()), page);
  Key(Qt::Key_PageDown);
  EXPECT_EQ(view_.Caret().line, 2 * page);
  EXPECT_EQ(static_cast<std::size_t>(view_.FirstVisibleLine()), 2 * page);
  Key(Qt::Key_PageUp);
  EXPECT_EQ(view_.Caret().line, page);
  view_.SetCaret({last - 1, 0});
  Key(Qt::Key_PageDown);
  EXPECT_EQ(view_.Caret().line, last);
  Key(Qt::Key_PageUp, Qt::ShiftModifier);
  EXPECT_EQ(view_.Caret().line, last - page);
  EXPECT_EQ(view_.Anchor(), (TextPos{last, 0}));
  ExpectCaretShown();
}

TEST_F(ResultsViewTest, SelectionClipboardAndUndoOnALargeText) {
  const std::string text = LargeText();
  Show(text);
  QClipboard* clipboard = QApplication::clipboard();

  view_.SetCaret({2, 4});
  Key(Qt::Key_Down, Qt::ShiftModifier);
  Key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(view_.SelectedText(), "xxxxxx\r\nxxxxx");
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), "xxxxxx\r\nxxxxx");

  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(view_.Lines().Count(), kLargeLines - 1);
  EXPECT_EQ(view_.Lines().Line(2), "xxxxxxxxx");
  EXPECT_EQ(view_.Caret(), (TextPos{2, 4}));
  EXPECT_EQ(view_.SelectedText(), "");

  // Pasted line breaks of every kind become CR LF.
  clipboard->setText("p\nq\rr\r\ns");
  view_.SetCaret({0, 1});
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes().substr(0, 20), "xp\r\nq\r\nr\r\nsxxxxxxxxx");
  EXPECT_EQ(view_.Caret(), (TextPos{3, 1}));

  // Undo takes back the last edits one by one, to the very bytes shown at first.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view_.Lines().Line(0), "xxxxxxxxxx");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes(), text);

  // Select all, then typing replaces everything; undo brings it all back, redo takes it again.
  Key(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(view_.Caret(), (TextPos{kLargeLines - 1, LargeLength(kLargeLines - 1)}));
  Type("ab");
  EXPECT_EQ(view_.Bytes(), "ab");
  EXPECT_EQ(view_.Lines().Count(), 1u);
  EXPECT_EQ(view_.verticalScrollBar()->maximum(), 0);
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes(), "a");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes(), text);
  EXPECT_GT(view_.verticalScrollBar()->maximum(), 0);
  Key(Qt::Key_Z, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes(), "a");

  // Backspace and Delete join lines at their ends.
  Show("ab\r\ncd\r\nef");
  view_.SetCaret({1, 0});
  Key(Qt::Key_Backspace);
  EXPECT_EQ(view_.Bytes(), "abcd\r\nef");
  view_.SetCaret({0, 4});
  Key(Qt::Key_Delete);
  EXPECT_EQ(view_.Bytes(), "abcdef");
  Key(Qt::Key_Return);
  EXPECT_EQ(view_.Bytes(), "abcd\r\nef");
  EXPECT_EQ(view_.Caret(), (TextPos{1, 0}));
}

TEST_F(ResultsViewTest, LongLineShownInPartAndEdited) {
  std::string line;
  while (line.size() < (std::size_t{4} << 20)) line += "word \xE0\xE1\xE2\t";
  Show("head\r\n" + line + "\r\ntail");
  const std::size_t size = line.size();

  view_.SetCaret({1, 0});
  Key(Qt::Key_End);
  EXPECT_EQ(view_.Caret(), (TextPos{1, size}));
  QScrollBar* across = view_.horizontalScrollBar();
  EXPECT_GT(across->value(), across->maximum() - view_.viewport()->width());
  // Only the part on screen is laid out.
  view_.viewport()->repaint();
  EXPECT_GT(view_.LastPaintedBytes(), 0u);
  EXPECT_LT(view_.LastPaintedBytes(), 1000u);

  // A click on the part shown puts the caret near the end of the line.
  const int row_y = view_.fontMetrics().height() * 3 / 2 + 4;
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {},
                    QPoint(view_.viewport()->width() / 2, row_y));
  EXPECT_EQ(view_.Caret().line, 1u);
  EXPECT_GT(view_.Caret().column, size - 200);
  EXPECT_LT(view_.Caret().column, size);

  // Typing at the end, deleting back, and Home back to the start of the line.
  Key(Qt::Key_End);
  Type("Zq");
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Home);
  EXPECT_EQ(across->value(), 0);
  Key(Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(view_.Caret(), (TextPos{1, 5}));
  Type("!");
  EXPECT_EQ(view_.Lines().Line(1).size(), size + 2);
  EXPECT_EQ(view_.Bytes(), "head\r\nword !" + line.substr(5) + "Z\r\ntail");

  // Selecting to the end of the line with the keyboard and cutting it.
  Key(Qt::Key_End, Qt::ShiftModifier);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(view_.Bytes(), "head\r\nword !\r\ntail");
  EXPECT_EQ(QApplication::clipboard()->text().size(), static_cast<qsizetype>(size - 5 + 1));
  EXPECT_EQ(across->maximum(), 0);
}

TEST_F(ResultsViewTest, MouseSetsTheCaretAndSelects) {
  Show("alpha beta gamma\r\nsecond line\r\nthird");
  const QFontMetricsF metrics(view_.font());
  const int height = view_.fontMetrics().height();
  // The point just right of the start of a column of a line.
  const auto at = [&](std::size_t line, const char* before) {
    return QPoint(4 + static_cast<int>(metrics.horizontalAdvance(QString::fromLatin1(before))) + 1,
                  4 + static_cast<int>(line) * height + height / 2);
  };
  QWidget* area = view_.viewport();

  QTest::mouseClick(area, Qt::LeftButton, {}, at(0, "alpha "));
  EXPECT_EQ(view_.Caret(), (TextPos{0, 6}));
  QTest::mouseClick(area, Qt::LeftButton, Qt::ShiftModifier, at(1, "sec"));
  EXPECT_EQ(view_.SelectedText(), "beta gamma\r\nsec");

  QTest::mousePress(area, Qt::LeftButton, {}, at(2, "t"));
  QTest::mouseMove(area, at(1, "second l"));
  QTest::mouseRelease(area, Qt::LeftButton, {}, at(1, "second l"));
  EXPECT_EQ(view_.SelectedText(), "ine\r\nt");
  EXPECT_EQ(view_.Caret(), (TextPos{1, 8}));

  QTest::mouseDClick(area, Qt::LeftButton, {}, at(0, "alpha be"));
  EXPECT_EQ(view_.SelectedText(), "beta");

  // Below the last line: the last line.
  QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(2, area->height() - 2));
  EXPECT_EQ(view_.Caret(), (TextPos{2, 0}));
}

TEST_F(ResultsViewTest, MouseHeldBelowTheViewGoesOnSelectingDown) {
  Show(LargeText());
  QWidget* area = view_.viewport();
  QTest::mousePress(area, Qt::LeftButton, {}, QPoint(6, 6));
  QTest::mouseMove(area, QPoint(20, area->height() + 20));
  const int first = view_.FirstVisibleLine();
  // Held still, the mouse keeps the view scrolling and the selection growing.
  EXPECT_TRUE(QTest::qWaitFor([&] { return view_.FirstVisibleLine() > first + 10; }, 5000));
  QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(20, area->height() + 20));
  const int stopped = view_.FirstVisibleLine();
  QTest::qWait(200);
  EXPECT_EQ(view_.FirstVisibleLine(), stopped);
  EXPECT_EQ(view_.Anchor(), (TextPos{0, 0}));
  EXPECT_GE(view_.Caret().line, static_cast<std::size_t>(first + RowsShown() + 10));
  ExpectCaretShown();
}

TEST_F(ResultsViewTest, EditsBeyondTheCapacityAreRefused) {
  Show(std::string(kMemoCapacity - 3, 'x'));
  view_.SetCaret({0, 5});
  Key(Qt::Key_Return);  // two bytes
  Type("ab");
  EXPECT_EQ(view_.Lines().Size(), kMemoCapacity);
  EXPECT_EQ(view_.Lines().Line(1).substr(0, 3), "axx");
  QApplication::clipboard()->setText("more");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(view_.Lines().Size(), kMemoCapacity);
  // What is left fits.
  Key(Qt::Key_Backspace);
  Type("c");
  EXPECT_EQ(view_.Lines().Line(1).substr(0, 3), "cxx");
}

// Every byte value a line can hold, shown and edited in the window: the bytes the user did not
// touch go out as they came, and copied text pastes back as the same bytes.
TEST(ResultsViewBytes, RoundTripAfterEdits) {
  EnsureOffscreenApplication();
  std::string all;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\r' && byte != '\n') all += static_cast<char>(byte);
  }
  const std::string text = "first\r\n" + all + "\r\n" + all + "\r\nlast";
  Tfrm_Main form("marrowby");
  form.SetResultsText(text);
  ResultsView& view = *form.mem_Results;
  view.setFocus();

  // Copy line 1 whole and paste it over line 2; type on the last line.
  view.SetCaret({1, 0});
  QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  view.SetCaret({2, 0});
  QTest::keyClick(&view, Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  view.SetCaret({3, 4});
  QTest::keyClick(&view, Qt::Key_Exclam);
  const std::string edited = "first\r\n" + all + "\r\n" + all + "\r\nlast!";
  EXPECT_EQ(form.ResultsLines().Text(), edited);

  // After the edits were taken, more edits and undo still act on the same bytes.
  QTest::keyClick(&view, Qt::Key_Backspace);
  EXPECT_EQ(form.ResultsLines().Text(), text);
  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(form.ResultsLines().Text(), edited);
}

}  // namespace
}  // namespace marrowby::testing
