// The results view: an editable, scrolling view of a LogLines that shows its bytes in
// Windows-1251. It keeps no copy of the text: it reads the lines of the LogLines it is given and
// holds only the lines the user has edited, as bytes. It lays out and paints only the lines on
// screen, and of a long line only the part on screen, so its cost follows what is visible, not
// the size of the text. Lines are never wrapped.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QPoint>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/LogLines.h"

class QMenu;

namespace marrowby {

inline constexpr std::int64_t ResultsViewUnitsPerPixel = 64;

// A place in the view's text: a line and a byte of it (each byte is one character).
struct TextPos {
  std::size_t line = 0;
  std::size_t column = 0;
  auto operator<=>(const TextPos&) const = default;
};

// The lines of a LogLines with the user's edits on top: unedited lines are read from the
// LogLines, edited ones are held here. One text of at most kMemoCapacity bytes, counted with a
// CR LF pair for every line break.
class EditableLines {
 public:
  // Shows source as it stands, without edits; source must outlive its use here.
  void Reset(const LogLines* source);

  bool Edited() const noexcept { return edited_; }
  // Lines shown: one more than the line breaks.
  std::size_t Count() const noexcept { return count_; }
  // Bytes of the whole text, a line break counted as two.
  std::size_t Size() const noexcept { return size_; }
  std::string_view Line(std::size_t index) const;
  TextPos End() const;
  // The text from one place to another, line breaks as CR LF.
  std::string Text(TextPos from, TextPos to) const;

  // Replaces the text between from and to (from <= to, both in the text) with bytes, in which
  // CR LF, a lone CR and a lone LF each break a line and NUL bytes are left out (a NUL would end
  // the text). Returns where the inserted bytes end; nothing, and nothing changed, when the text
  // would grow past kMemoCapacity.
  std::optional<TextPos> Replace(TextPos from, TextPos to, std::string_view bytes);

 private:
  // A run of lines: either lines [first, first + count) of the source, or lines of its own.
  struct Segment {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<std::string> own;
    bool Owned() const noexcept { return !own.empty(); }
  };

  std::size_t SegmentOf(std::size_t line) const;
  // Makes line the first of a segment (or the end of the text).
  void SplitBefore(std::size_t line);
  void Renumber();

  const LogLines* source_ = nullptr;
  std::vector<Segment> segments_;
  std::vector<std::size_t> firsts_;  // the first line of each segment
  std::size_t count_ = 1;
  std::size_t size_ = 0;
  bool edited_ = false;
};

class ResultsView final : public QAbstractScrollArea {
 public:
  explicit ResultsView(QWidget* parent = nullptr);
  ~ResultsView() override;

  // Shows lines afresh: edits, selection and undo are dropped, the caret and the scroll bars go
  // to the start.
  void ShowLines(const LogLines* lines);
  // The lines now hold what the view shows (the edits were taken into them): the view reads them
  // from now on and keeps its caret, selection, scroll position and undo.
  void EditsTaken(const LogLines* lines);

  bool Edited() const noexcept { return lines_.Edited(); }
  // The whole text as shown, as bytes with CR LF line breaks.
  std::string Bytes() const { return lines_.Text({}, lines_.End()); }
  const EditableLines& Lines() const noexcept { return lines_; }

  // The text as shown, "\n" between lines.
  QString toPlainText() const;
  QString SelectedText() const;
  TextPos Caret() const noexcept { return caret_; }
  TextPos Anchor() const noexcept { return anchor_; }
  // Moves the caret to pos (clamped into the text); with select the anchor stays.
  void SetCaret(TextPos pos, bool select = false);
  bool IsUndoAvailable() const noexcept { return !undo_.empty(); }
  bool IsRedoAvailable() const noexcept { return !redo_.empty(); }
  int FirstVisibleLine() const;
  // Bytes laid out by the last paint: those of the visible part of the visible lines.
  std::size_t LastPaintedBytes() const noexcept { return last_painted_bytes_; }

  void SelectAll();
  void Copy() const;
  void Cut();
  void Paste();
  void Undo();
  void Redo();
  // Replaces the selection with text as typed (encoded in Windows-1251, "?" for characters the
  // code page lacks).
  void InsertText(const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  struct Edit {
    TextPos from;
    std::string removed;
    TextPos removed_end;
    std::string inserted;
    TextPos inserted_end;
    bool typed = false;
  };
  enum class Move {
    kLeft,
    kRight,
    kWordLeft,
    kWordRight,
    kUp,
    kDown,
    kPageUp,
    kPageDown,
    kLineStart,
    kLineEnd,
    kTextStart,
    kTextEnd
  };

  // An x in 1/64 pixel: widths are sums of whole numbers, quick to add up and exact.
  using Fixed = std::int64_t;
  static constexpr Fixed kUnitsPerPixel = ResultsViewUnitsPerPixel;

  // A character of a line and its x.
  struct Place {
    std::size_t column = 0;
    Fixed x = 0;
  };

  void MeasureFont();
  // The x after the character c that starts at x.
  Fixed Advanced(Fixed x, char c) const;
  Fixed LineWidth(std::string_view line) const;
  // The x of every kMarkEvery-th character of a long line; nullptr for a short one.
  const std::vector<Fixed>* Marks(std::size_t index, std::string_view line) const;
  // A place at or before x from which to walk the line.
  Place PlaceBefore(std::size_t index, std::string_view line, Fixed x) const;
  // The x of a column of a line; past its end, the line's width.
  Fixed XOf(std::size_t index, std::size_t column) const;
  std::size_t ColumnAt(std::size_t index, Fixed x) const;
  void UpdateWidestLine();
  void UpdateScrollBars();
  int LinesPerPage() const;
  TextPos PosAt(QPoint point) const;
  TextPos Moved(TextPos from, Move move) const;
  void MoveCaret(Move move, bool select);
  void EnsureCaretVisible();
  bool HasSelection() const noexcept { return caret_ != anchor_; }
  TextPos SelectionStart() const noexcept { return std::min(caret_, anchor_); }
  TextPos SelectionEnd() const noexcept { return std::max(caret_, anchor_); }
  // Replaces from..to with bytes and keeps the widest line and the scroll bars up to date;
  // nothing when refused.
  std::optional<TextPos> Apply(TextPos from, TextPos to, std::string_view bytes);
  // Replaces from..to with bytes and records it for undo; false when refused.
  bool ReplaceRange(TextPos from, TextPos to, const std::string& bytes, bool typed);
  void DeleteBackward(bool word);
  void DeleteForward(bool word);
  void AfterChange();
  void RestartBlink();
  // Offers the selection as the X primary selection, for a middle click to paste.
  void OfferSelection() const;
  QString Decoded(std::string_view bytes) const;
  QMenu* BuildContextMenu();

  EditableLines lines_;
  TextPos caret_;
  TextPos anchor_;
  Fixed preferred_x_ = -1;  // the x the caret keeps while it moves up and down
  std::vector<Edit> undo_;
  std::vector<Edit> redo_;

  QFont paint_font_;
  std::array<Fixed, 256> advance_{};
  std::array<QChar, 256> shown_{};
  Fixed tab_width_ = 80 * kUnitsPerPixel;  // tab stops every 80 pixels
  int line_height_ = 13;
  int ascent_ = 10;
  Fixed widest_ = 0;

  std::size_t generation_ = 0;  // changes whenever the lines or the font change
  mutable std::unordered_map<std::size_t, std::vector<Fixed>> marks_;
  mutable std::size_t marks_generation_ = 0;

  QBasicTimer blink_;
  QBasicTimer autoscroll_;
  QPoint drag_point_;
  bool caret_on_ = true;
  std::size_t last_painted_bytes_ = 0;
};

}  // namespace marrowby
