/*
 * Implements the editable view of the results, which keeps text as bytes. EditableLines holds
 * segments that either point at whole lines of a LogLines source or own edited copies, so an edit
 * copies only the lines it touches. ResultsView draws those lines in a scroll area, turning each
 * byte into a character through a 256-entry table built with DecodeCp1251, and measures x
 * positions in integer units summed from per-byte advances. Keys, mouse and input method either
 * move the caret or go through ReplaceRange and then Apply to EditableLines::Replace, which
 * records undo steps. ShowLines resets the view to a new source, and EditsTaken rebinds it after
 * the owner has taken the edited bytes, keeping the caret and the undo history.
 */
#include "mainwindow/window/ResultsView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Codepage.h"

namespace marrowby {

namespace {

// Room between the frame and the text, as a plain-text editor leaves it.
constexpr int kMargin = 4;
// Adjacent segments of edited lines are joined while they stay this short.
constexpr std::size_t kJoinedLines = 4096;
// ReplaceRange drops the oldest undo step when more than this many are kept.
constexpr std::size_t kUndoDepth = 100;
// How often a selecting mouse held outside the view moves the selection on.
constexpr int kAutoscrollMs = 50;
// Lines this long keep the x of every kMarkEvery-th character, for the last kMarkedLines of them
// laid out, so that a part far into them is found without walking all of it.
constexpr std::size_t kMarkEvery = 4096;

// Advances are stored as whole units, so a line's width is an exact integer sum, and pixels appear
// only when drawing.
qreal ToPixels(std::int64_t units) {
  return static_cast<qreal>(units) / ResultsViewUnitsPerPixel;
}
// Once more than this many lines hold marks, Marks clears them all and starts over.
constexpr std::size_t kMarkedLines = 64;

// Splits bytes into lines at CR LF, a lone CR and a lone LF; NUL bytes are left out.
std::vector<std::string> SplitLines(std::string_view bytes) {
  // Starts with one empty line, so empty bytes give one line and each break adds one: "a\r\nb\n"
  // gives "a", "b" and "".
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '\r' || c == '\n') {
      // CR LF is one break, so the LF after a CR is skipped.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else if (c != '\0') {
      lines.back() += c;
    }
  }
  return lines;
}

bool IsWordByte(QChar shown) {
  return shown.isLetterOrNumber() || shown == QLatin1Char('_');
}

}  // namespace

// ---- EditableLines

void EditableLines::Reset(const LogLines* source) {
  source_ = source;
  segments_.clear();
  edited_ = false;
  // size_ is the stored byte count, with each line break counted as its 2 bytes of CR LF.
  size_ = source != nullptr ? source->Text().size() : 0;
  // Every line break makes one more line, also at the very end, and an empty text is one line.
  std::size_t lines = 1;
  if (source != nullptr) {
    const std::string& text = source->Text();
    const bool ends_in_break = text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
    // A text ending in CR LF gets one line more than Count(): the empty line after the last break,
    // which the caret can still reach.
    lines = text.empty() ? 1 : source->Count() + (ends_in_break ? 1 : 0);
  }
  segments_.push_back(Segment{0, lines, {}});
  Renumber();
}

// Rebuilds firsts_, the view line where each segment starts, and count_. It must run after every
// change to segments_, because SegmentOf and Line search firsts_. For example, counts 3, 1 and 5
// give firsts 0, 3 and 4 and a count of 9.
void EditableLines::Renumber() {
  firsts_.resize(segments_.size());
  std::size_t line = 0;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    firsts_[i] = line;
    line += segments_[i].count;
  }
  count_ = line;
}

std::size_t EditableLines::SegmentOf(std::size_t line) const {
  const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), line);
  return static_cast<std::size_t>(after - firsts_.begin()) - 1;
}

std::string_view EditableLines::Line(std::size_t index) const {
  if (index >= count_) return {};
  const std::size_t s = SegmentOf(index);
  const Segment& segment = segments_[s];
  const std::size_t offset = index - firsts_[s];
  // Owned segments hold their lines themselves; others map to source line first + offset.
  if (segment.Owned()) return segment.own[offset];
  return source_ != nullptr ? source_->WholeLine(segment.first + offset) : std::string_view{};
}

TextPos EditableLines::End() const {
  // The position just past the last byte of the last line, where SelectAll and the end-of-text
  // move put the caret.
  return {count_ - 1, Line(count_ - 1).size()};
}

std::string EditableLines::Text(TextPos from, TextPos to) const {
  std::string text;
  // An empty or reversed range gives empty text.
  if (to <= from) return text;
  if (from.line == to.line)
    return std::string(Line(from.line).substr(from.column, to.column - from.column));
  // The size is worked out first so that the text needs one allocation; each line break costs the
  // 2 bytes of CR LF.
  std::size_t size = Line(from.line).size() - from.column + 2 + to.column;
  for (std::size_t line = from.line + 1; line < to.line; ++line) size += Line(line).size() + 2;
  text.reserve(size);
  text += Line(from.line).substr(from.column);
  for (std::size_t line = from.line + 1; line < to.line; ++line) {
    text += "\r\n";
    text += Line(line);
  }
  text += "\r\n";
  text += Line(to.line).substr(0, to.column);
  return text;
}

// Makes line the first line of a segment, so that Replace can remove whole segments. A source
// segment with first 10 and count 5, split at offset 2, becomes segments (10, 2) and (12, 3); an
// owned segment also moves its tail strings.
void EditableLines::SplitBefore(std::size_t line) {
  if (line >= count_) return;
  const std::size_t s = SegmentOf(line);
  const std::size_t offset = line - firsts_[s];
  // The line is already at a segment boundary, so nothing needs splitting.
  if (offset == 0) return;
  Segment& segment = segments_[s];
  Segment tail{segment.first + offset, segment.count - offset, {}};
  if (segment.Owned()) {
    tail.own.assign(
        std::make_move_iterator(segment.own.begin() + static_cast<std::ptrdiff_t>(offset)),
        std::make_move_iterator(segment.own.end()));
    segment.own.resize(offset);
  }
  segment.count = offset;
  segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(s) + 1, std::move(tail));
  Renumber();
}

std::optional<TextPos> EditableLines::Replace(TextPos from, TextPos to, std::string_view bytes) {
  std::vector<std::string> inserted = SplitLines(bytes);
  // Inserted bytes are counted as they will be stored: each line's bytes plus 2 for every break
  // between lines, whatever break the input used and without its NULs.
  std::size_t inserted_size = 2 * (inserted.size() - 1);
  for (const auto& line : inserted) inserted_size += line.size();
  std::size_t removed_size = 0;
  if (from.line == to.line) {
    removed_size = to.column - from.column;
  } else {
    removed_size = Line(from.line).size() - from.column + 2 + to.column;
    for (std::size_t line = from.line + 1; line < to.line; ++line) {
      removed_size += Line(line).size() + 2;
    }
  }
  // The edit is refused, leaving the text unchanged, when the result would exceed kMemoCapacity;
  // callers take nullopt as a refused edit.
  if (size_ - removed_size + inserted_size > kMemoCapacity) return std::nullopt;

  // The caret column after the insert follows from.column when only one line is inserted, and is
  // the last inserted line's length otherwise: typing "ab" at column 3 ends at column 5.
  const std::size_t last_column = inserted.back().size() + (inserted.size() == 1 ? from.column : 0);
  // The head of the first line and the tail of the last line are joined onto the inserted lines,
  // so the range is replaced by whole lines.
  inserted.front().insert(0, Line(from.line).substr(0, from.column));
  inserted.back() += Line(to.line).substr(to.column);
  const TextPos end{from.line + inserted.size() - 1, last_column};

  // Both splits put the replaced lines exactly into the whole segments [first, past).
  SplitBefore(from.line);
  SplitBefore(to.line + 1);
  const std::size_t first = SegmentOf(from.line);
  // When the range reaches the last line, no segment follows, so every segment from first on is
  // removed.
  const std::size_t past = to.line + 1 < count_ ? SegmentOf(to.line + 1) : segments_.size();
  Segment own{0, inserted.size(), std::move(inserted)};
  segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(first),
                  segments_.begin() + static_cast<std::ptrdiff_t>(past));
  auto at =
      segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(first), std::move(own));
  // Joins short runs of edited lines so that many edits do not leave many segments.
  const auto join = [](Segment& into, Segment& next) {
    if (!into.Owned() || !next.Owned() || into.count + next.count > kJoinedLines) return false;
    into.own.insert(into.own.end(), std::make_move_iterator(next.own.begin()),
                    std::make_move_iterator(next.own.end()));
    into.count = into.own.size();
    return true;
  };
  // The next segment is joined first: erasing at + 1 leaves at valid for the join with the
  // previous segment, which erases at itself.
  if (at + 1 != segments_.end() && join(*at, *(at + 1))) segments_.erase(at + 1);
  if (at != segments_.begin() && join(*(at - 1), *at)) segments_.erase(at);
  Renumber();
  size_ = size_ - removed_size + inserted_size;
  edited_ = true;
  return end;
}

// ---- ResultsView

ResultsView::ResultsView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Builds shown_, the character each byte is drawn as, by decoding one byte at a time. Decoded
  // and the word tests both read this table.
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    shown_[static_cast<std::size_t>(byte)] = QChar(DecodeCp1251(std::string_view(&c, 1))[0]);
  }
  // The view starts empty and without a source, so it works before ShowLines is called.
  lines_.Reset(nullptr);
  MeasureFont();
}

ResultsView::~ResultsView() = default;

void ResultsView::MeasureFont() {
  paint_font_ = font();
  // Glyphs go where the advances of their characters put them, so that a part of a line can be
  // laid out and painted without the rest of it.
  paint_font_.setKerning(false);
  paint_font_.setStyleStrategy(QFont::PreferNoShaping);
  const QFontMetricsF metrics(paint_font_);
  for (std::size_t byte = 0; byte < 256; ++byte) {
    // Advances are kept as integer units, kUnitsPerPixel to a pixel, so sums along a line round
    // only once.
    advance_[byte] = std::llround(metrics.horizontalAdvance(shown_[byte]) * kUnitsPerPixel);
  }
  // A new generation makes Marks drop the x values it measured with the old advances.
  ++generation_;
  const QFontMetrics whole_pixels(paint_font_);
  // Kept at least 1, because PosAt, LinesPerPage and paintEvent all divide by it.
  line_height_ = std::max(1, whole_pixels.height());
  ascent_ = whole_pixels.ascent();
  UpdateWidestLine();
}

QString ResultsView::Decoded(std::string_view bytes) const {
  // One QChar per byte, so byte columns and character indexes stay the same.
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (const char c : bytes) *out++ = shown_[static_cast<unsigned char>(c)];
  return text;
}

ResultsView::Fixed ResultsView::Advanced(Fixed x, char c) const {
  const auto byte = static_cast<unsigned char>(c);
  // A tab moves to the next multiple of tab_width_, even from exactly on a stop: with a width of
  // 32 units, x 32 goes to 64 and x 40 also goes to 64.
  return byte == '\t' ? (x / tab_width_ + 1) * tab_width_ : x + advance_[byte];
}

ResultsView::Fixed ResultsView::LineWidth(std::string_view line) const {
  Fixed x = 0;
  for (const char c : line) x = Advanced(x, c);
  return x;
}

const std::vector<ResultsView::Fixed>* ResultsView::Marks(std::size_t index,
                                                          std::string_view line) const {
  // Only lines of at least 4 * kMarkEvery bytes are marked; shorter lines are walked from their
  // start.
  if (line.size() < 4 * kMarkEvery) return nullptr;
  // The whole cache is cleared when advances or text have changed, which the generation shows, or
  // when it has grown past kMarkedLines lines.
  if (marks_generation_ != generation_ || marks_.size() > kMarkedLines) {
    marks_.clear();
    marks_generation_ = generation_;
  }
  auto [at, added] = marks_.try_emplace(index);
  if (added) {
    std::vector<Fixed>& marks = at->second;
    marks.reserve(line.size() / kMarkEvery + 1);
    Fixed x = 0;
    // marks[k] holds the x before byte k * kMarkEvery.
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (i % kMarkEvery == 0) marks.push_back(x);
      x = Advanced(x, line[i]);
    }
  }
  // The pointer stays valid until marks_ is next cleared.
  return &at->second;
}

ResultsView::Place ResultsView::PlaceBefore(std::size_t index, std::string_view line,
                                            Fixed x) const {
  Place place;
  if (const std::vector<Fixed>* marks = Marks(index, line)) {
    // Takes the last mark at or before x: with marks 0, 500 and 980 and x 700, the walk starts at
    // byte kMarkEvery at x 500. Without marks, place keeps its default.
    const auto after = std::upper_bound(marks->begin(), marks->end(), x);
    if (after != marks->begin()) {
      const auto k = static_cast<std::size_t>(after - marks->begin()) - 1;
      place = {k * kMarkEvery, (*marks)[k]};
    }
  }
  return place;
}

ResultsView::Fixed ResultsView::XOf(std::size_t index, std::size_t column) const {
  const std::string_view line = lines_.Line(index);
  // npos is clamped to the line's end, so XOf(line, npos) is the line's full width, which is how
  // Apply uses it.
  column = std::min(column, line.size());
  std::size_t at = 0;
  Fixed x = 0;
  if (const std::vector<Fixed>* marks = Marks(index, line)) {
    at = column / kMarkEvery * kMarkEvery;
    x = (*marks)[column / kMarkEvery];
  }
  for (; at < column; ++at) x = Advanced(x, line[at]);
  return x;
}

std::size_t ResultsView::ColumnAt(std::size_t index, Fixed x) const {
  const std::string_view line = lines_.Line(index);
  auto [at, left] = PlaceBefore(index, line, x);
  for (; at < line.size(); ++at) {
    const Fixed right = Advanced(left, line[at]);
    // A point before the middle of a character lands before it, otherwise after it: for a
    // character from x 100 to 140, x 119 gives its column and x 120 gives the next one.
    if (x < (left + right) / 2) return at;
    left = right;
  }
  return line.size();
}

// Walks every line of the text, so Apply calls it only when the widest line may have shrunk.
void ResultsView::UpdateWidestLine() {
  widest_ = 0;
  for (std::size_t line = 0; line < lines_.Count(); ++line) {
    widest_ = std::max(widest_, LineWidth(lines_.Line(line)));
  }
  UpdateScrollBars();
}

int ResultsView::LinesPerPage() const {
  // The number of whole lines that fit below the top margin, and at least 1.
  return std::max(1, (viewport()->height() - kMargin) / line_height_);
}

void ResultsView::UpdateScrollBars() {
  // The vertical bar counts lines and the horizontal bar counts pixels; both are clamped to int.
  const int lines = static_cast<int>(std::min<std::size_t>(lines_.Count(), INT32_MAX));
  verticalScrollBar()->setRange(0, std::max(0, lines - LinesPerPage()));
  verticalScrollBar()->setPageStep(LinesPerPage());
  verticalScrollBar()->setSingleStep(1);
  // The widest line's width is rounded up to whole pixels, then both margins and one more pixel
  // are added.
  const int width = static_cast<int>(std::min<Fixed>(
      (widest_ + kUnitsPerPixel - 1) / kUnitsPerPixel + Fixed{2 * kMargin + 1}, INT32_MAX));
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(20);
}

int ResultsView::FirstVisibleLine() const {
  return verticalScrollBar()->value();
}

// Edits, undo and redo are dropped: the view shows the lines as given, scrolled to the top with
// the caret at the start.
void ResultsView::ShowLines(const LogLines* lines) {
  lines_.Reset(lines);
  // The line indexes now refer to other text, so marks cached by index are invalid.
  ++generation_;
  caret_ = anchor_ = {};
  preferred_x_ = -1;
  undo_.clear();
  redo_.clear();
  UpdateWidestLine();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

// Unlike ShowLines, keeps the undo history and the scroll position, and only clamps caret and
// anchor to the new end.
void ResultsView::EditsTaken(const LogLines* lines) {
  lines_.Reset(lines);
  caret_ = std::min(caret_, lines_.End());
  anchor_ = std::min(anchor_, lines_.End());
  viewport()->update();
}

// Line breaks come out as LF instead of CR LF.
QString ResultsView::toPlainText() const {
  QString text = Decoded(Bytes());
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QString ResultsView::SelectedText() const {
  return Decoded(lines_.Text(SelectionStart(), SelectionEnd()));
}

// Clamps pos to an existing line and column. Without select, the anchor follows and the selection
// collapses. preferred_x_ is cleared, and MoveCaret restores it after vertical moves.
void ResultsView::SetCaret(TextPos pos, bool select) {
  pos.line = std::min(pos.line, lines_.Count() - 1);
  pos.column = std::min(pos.column, lines_.Line(pos.line).size());
  caret_ = pos;
  if (!select) anchor_ = pos;
  preferred_x_ = -1;
  EnsureCaretVisible();
  RestartBlink();
  viewport()->update();
}

TextPos ResultsView::PosAt(QPoint point) const {
  // Division truncates toward zero, so above the top margin one is taken off; the rows above the
  // view then count as lines before the first visible line, which is what drag selection upward
  // relies on.
  const int row = (point.y() - kMargin) / line_height_ - (point.y() < kMargin ? 1 : 0);
  const long long line = static_cast<long long>(FirstVisibleLine()) + row;
  TextPos pos;
  pos.line = static_cast<std::size_t>(
      std::clamp<long long>(line, 0, static_cast<long long>(lines_.Count()) - 1));
  pos.column = ColumnAt(
      pos.line, Fixed{point.x() + horizontalScrollBar()->value() - kMargin} * kUnitsPerPixel);
  return pos;
}

TextPos ResultsView::Moved(TextPos from, Move move) const {
  const std::string_view line = lines_.Line(from.line);
  const auto up_down = [&](long long lines) {
    // preferred_x_ keeps vertical moves on the x where they started, so passing a short line does
    // not pull the caret left for good.
    const Fixed x = preferred_x_ >= 0 ? preferred_x_ : XOf(from.line, from.column);
    const long long target = std::clamp<long long>(static_cast<long long>(from.line) + lines, 0,
                                                   static_cast<long long>(lines_.Count()) - 1);
    const auto to = static_cast<std::size_t>(target);
    return TextPos{to, ColumnAt(to, x)};
  };
  switch (move) {
    case Move::kLeft:
      if (from.column > 0) return {from.line, from.column - 1};
      if (from.line > 0) return {from.line - 1, lines_.Line(from.line - 1).size()};
      return from;
    case Move::kRight:
      if (from.column < line.size()) return {from.line, from.column + 1};
      if (from.line + 1 < lines_.Count()) return {from.line + 1, 0};
      return from;
    case Move::kWordLeft: {
      // At a line's start, a word move goes to the end of the previous line.
      if (from.column == 0) return Moved(from, Move::kLeft);
      // Skips the separators before the caret, then the word before them.
      std::size_t c = from.column;
      while (c > 0 && !IsWordByte(shown_[static_cast<unsigned char>(line[c - 1])])) --c;
      while (c > 0 && IsWordByte(shown_[static_cast<unsigned char>(line[c - 1])])) --c;
      return {from.line, c};
    }
    case Move::kWordRight: {
      // At a line's end, a word move goes to the start of the next line.
      if (from.column == line.size()) return Moved(from, Move::kRight);
      std::size_t c = from.column;
      while (c < line.size() && IsWordByte(shown_[static_cast<unsigned char>(line[c])])) ++c;
      while (c < line.size() && !IsWordByte(shown_[static_cast<unsigned char>(line[c])])) ++c;
      return {from.line, c};
    }
    case Move::kUp:
      return up_down(-1);
    case Move::kDown:
      return up_down(1);
    case Move::kPageUp:
      return up_down(-LinesPerPage());
    case Move::kPageDown:
      return up_down(LinesPerPage());
    case Move::kLineStart:
      return {from.line, 0};
    case Move::kLineEnd:
      return {from.line, line.size()};
    case Move::kTextStart:
      return {};
    case Move::kTextEnd:
      return lines_.End();
  }
  // Reached only for a value outside the listed moves.
  return from;
}

void ResultsView::MoveCaret(Move move, bool select) {
  const bool vertical =
      move == Move::kUp || move == Move::kDown || move == Move::kPageUp || move == Move::kPageDown;
  if (!select && HasSelection() && (move == Move::kLeft || move == Move::kRight)) {
    // An arrow key without Shift drops the selection at its side.
    SetCaret(move == Move::kLeft ? SelectionStart() : SelectionEnd());
    return;
  }
  // The x is taken once, before SetCaret clears preferred_x_, and put back after it, so repeated
  // Up or Down keep the x of the first move.
  const Fixed x = vertical && preferred_x_ < 0 ? XOf(caret_.line, caret_.column) : preferred_x_;
  if (vertical) preferred_x_ = x;
  const TextPos to = Moved(caret_, move);
  // first is read before SetCaret scrolls, so a page move shifts the view by one page from where
  // it was.
  const int first = FirstVisibleLine();
  SetCaret(to, select);
  if (select) OfferSelection();
  if (vertical) {
    preferred_x_ = x;
    // Page Up and Page Down move the view with the caret, as far as the text lets it.
    if (move == Move::kPageUp || move == Move::kPageDown) {
      const int step = move == Move::kPageUp ? -LinesPerPage() : LinesPerPage();
      verticalScrollBar()->setValue(first + step);
      // setValue clamps to the scroll range, and EnsureCaretVisible then corrects the view when
      // the caret was clamped at either end of the text.
      EnsureCaretVisible();
    }
  }
}

void ResultsView::EnsureCaretVisible() {
  QScrollBar* vertical = verticalScrollBar();
  const int line = static_cast<int>(std::min<std::size_t>(caret_.line, INT32_MAX));
  if (line < vertical->value()) {
    vertical->setValue(line);
  } else if (line >= vertical->value() + LinesPerPage()) {
    // Scrolls so that the caret line becomes the last visible line.
    vertical->setValue(line - LinesPerPage() + 1);
  }
  QScrollBar* horizontal = horizontalScrollBar();
  const Fixed x = XOf(caret_.line, caret_.column) / kUnitsPerPixel + kMargin;
  const int left = horizontal->value();
  const int width = viewport()->width();
  if (x < left + kMargin) {
    // The caret is put a third of the width inside the edge it passed, not just one pixel inside.
    horizontal->setValue(static_cast<int>(x) - width / 3);
  } else if (x > left + width - kMargin - 1) {
    horizontal->setValue(static_cast<int>(x) - width + width / 3);
  }
}

std::optional<TextPos> ResultsView::Apply(TextPos from, TextPos to, std::string_view bytes) {
  // The widest line can only grow, unless one of the lines replaced was the widest.
  bool widest_replaced = false;
  for (std::size_t line = from.line; line <= to.line && !widest_replaced; ++line) {
    // A line counts as the widest if its width reaches widest_; this is checked before the
    // replace, while the old lines still exist.
    widest_replaced = XOf(line, std::string_view::npos) >= widest_;
  }
  const std::optional<TextPos> end = lines_.Replace(from, to, bytes);
  if (!end) return end;
  // The text has changed, so marks cached by line index are invalid.
  ++generation_;
  Fixed widest_new = 0;
  for (std::size_t line = from.line; line <= end->line; ++line) {
    widest_new = std::max(widest_new, XOf(line, std::string_view::npos));
  }
  // A full rescan happens only when a widest line went away and no new line reaches its width;
  // otherwise widest_ just takes the new maximum.
  if (widest_replaced && widest_new < widest_) {
    UpdateWidestLine();
  } else {
    widest_ = std::max(widest_, widest_new);
  }
  UpdateScrollBars();
  return end;
}

bool ResultsView::ReplaceRange(TextPos from, TextPos to, const std::string& bytes, bool typed) {
  // The removed text is read before the edit, while it is still in the view.
  Edit edit{from, lines_.Text(from, to), to, {}, {}, typed};
  const std::optional<TextPos> end = Apply(from, to, bytes);
  if (!end) {
    QApplication::beep();
    return false;
  }
  // The inserted text is read back as stored, with breaks as CR LF and NULs dropped, so that undo
  // and redo replace exactly those bytes.
  edit.inserted = lines_.Text(from, *end);
  edit.inserted_end = *end;
  redo_.clear();
  Edit* last = undo_.empty() ? nullptr : &undo_.back();
  // A typed character placed right after the last typed step, and replacing nothing, is added to
  // that step, so one Undo takes back the whole run: typing "a", "b" and "c" makes one step
  // inserting "abc".
  if (typed && last != nullptr && last->typed && last->inserted_end == from &&
      edit.removed.empty()) {
    last->inserted += edit.inserted;
    last->inserted_end = *end;
  } else {
    undo_.push_back(std::move(edit));
    // The oldest step goes once more than kUndoDepth steps are kept.
    if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
  }
  caret_ = anchor_ = *end;
  AfterChange();
  return true;
}

void ResultsView::AfterChange() {
  preferred_x_ = -1;
  UpdateScrollBars();
  EnsureCaretVisible();
  RestartBlink();
  viewport()->update();
}

void ResultsView::InsertText(const QString& text) {
  const std::string bytes = EncodeCp1251(std::u16string_view(
      reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
  // With nothing to insert and nothing selected, no edit and no undo step is made.
  if (bytes.empty() && !HasSelection()) return;
  // Only a single character over no selection counts as typing for joining undo steps.
  const bool typed = text.size() == 1 && !HasSelection();
  ReplaceRange(SelectionStart(), SelectionEnd(), bytes, typed);
}

void ResultsView::DeleteBackward(bool word) {
  if (HasSelection()) {
    ReplaceRange(SelectionStart(), SelectionEnd(), {}, false);
    return;
  }
  // At the text start Moved returns the caret itself, so nothing is deleted.
  const TextPos from = Moved(caret_, word ? Move::kWordLeft : Move::kLeft);
  if (from != caret_) ReplaceRange(from, caret_, {}, false);
}

void ResultsView::DeleteForward(bool word) {
  if (HasSelection()) {
    ReplaceRange(SelectionStart(), SelectionEnd(), {}, false);
    return;
  }
  const TextPos to = Moved(caret_, word ? Move::kWordRight : Move::kRight);
  if (to != caret_) ReplaceRange(caret_, to, {}, false);
}

void ResultsView::SelectAll() {
  anchor_ = {};
  caret_ = lines_.End();
  OfferSelection();
  EnsureCaretVisible();
  viewport()->update();
}

void ResultsView::Copy() const {
  if (HasSelection()) QApplication::clipboard()->setText(SelectedText());
}

void ResultsView::Cut() {
  if (!HasSelection()) return;
  Copy();
  ReplaceRange(SelectionStart(), SelectionEnd(), {}, false);
}

void ResultsView::Paste() {
  const QString text = QApplication::clipboard()->text();
  if (!text.isEmpty()) InsertText(text);
}

void ResultsView::Undo() {
  if (undo_.empty()) return;
  Edit edit = std::move(undo_.back());
  undo_.pop_back();
  // Replaces what the step inserted, from from to inserted_end, with what it removed; the restored
  // text is left selected.
  const std::optional<TextPos> end = Apply(edit.from, edit.inserted_end, edit.removed);
  if (!end) return;
  caret_ = *end;
  anchor_ = edit.from;
  redo_.push_back(std::move(edit));
  AfterChange();
}

void ResultsView::Redo() {
  if (redo_.empty()) return;
  Edit edit = std::move(redo_.back());
  redo_.pop_back();
  // Replaces the removed range again with the inserted text, putting the caret after it.
  const std::optional<TextPos> end = Apply(edit.from, edit.removed_end, edit.inserted);
  if (!end) return;
  caret_ = anchor_ = *end;
  undo_.push_back(std::move(edit));
  AfterChange();
}

// ---- painting

void ResultsView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(viewport());
  painter.setFont(paint_font_);
  const QPalette& colours = palette();
  const int left = horizontalScrollBar()->value();
  // The visible span in units: the left edge shows text x equal to the scroll value minus the
  // margin.
  const Fixed shown_from = Fixed{left - kMargin} * kUnitsPerPixel;
  const Fixed shown_to = shown_from + Fixed{viewport()->width()} * kUnitsPerPixel;
  const TextPos select_from = SelectionStart();
  const TextPos select_to = SelectionEnd();
  // A selected line break is drawn with the width of a space.
  const qreal break_width = ToPixels(advance_[' ']);
  // last_painted_bytes_ sums the bytes laid out in this paint, over all rows.
  last_painted_bytes_ = 0;

  const std::size_t first = static_cast<std::size_t>(FirstVisibleLine());
  // One row more covers a partly visible row at the bottom.
  const int rows_shown = viewport()->height() / line_height_ + 1;
  const auto rows = static_cast<std::size_t>(rows_shown);
  for (std::size_t row = 0; row < rows && first + row < lines_.Count(); ++row) {
    const std::size_t index = first + row;
    const std::string_view line = lines_.Line(index);
    const int top = kMargin + static_cast<int>(row) * line_height_;
    const int baseline = top + ascent_;

    // The part of the line on screen: from the last character starting before its left edge to
    // the first starting past its right edge.
    auto [begin, x] = PlaceBefore(index, line, shown_from);
    // Stops at the first byte that ends past the left edge, so a character cut by the edge is
    // still drawn.
    while (begin < line.size()) {
      const Fixed next = Advanced(x, line[begin]);
      if (next > shown_from) break;
      x = next;
      ++begin;
    }
    const Fixed begin_x = x;
    // The walk below stops after the first byte that reaches the right edge.
    std::size_t end = begin;
    while (end < line.size() && x < shown_to) x = Advanced(x, line[end++]);
    last_painted_bytes_ += end - begin;

    // The selected columns of this line, and whether its line break is selected.
    std::size_t sel_begin = 0, sel_end = 0;
    bool break_selected = false;
    if (select_from < select_to && select_from.line <= index && index <= select_to.line) {
      sel_begin = index == select_from.line ? select_from.column : 0;
      sel_end = index == select_to.line ? select_to.column : line.size();
      break_selected = index < select_to.line;
    }

    // Runs of characters without tabs, each in the colour of its selection state.
    Fixed run_x = begin_x;
    std::size_t run = begin;
    const auto paint_run = [&](std::size_t to, Fixed to_x) {
      if (to == run) return;
      // Runs are cut at sel_begin and sel_end, so a run never crosses a selection edge and its
      // first byte decides its colour.
      const bool selected = run >= sel_begin && run < sel_end;
      const QRectF box(ToPixels(run_x) - left + kMargin, top, ToPixels(to_x - run_x), line_height_);
      if (selected) painter.fillRect(box, colours.brush(QPalette::Highlight));
      painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
      std::string_view bytes = line.substr(run, to - run);
      // A tab shows as room only.
      while (!bytes.empty() && bytes.back() == '\t') bytes.remove_suffix(1);
      if (!bytes.empty()) painter.drawText(QPointF(box.left(), baseline), Decoded(bytes));
      run = to;
      run_x = to_x;
    };
    x = begin_x;
    Fixed caret_x = -1;
    for (std::size_t i = begin; i < end; ++i) {
      // Runs also end after each tab, so text after a tab starts at the tab stop and not where
      // drawing the text would put it.
      if (i == sel_begin || i == sel_end) paint_run(i, x);
      if (i == caret_.column) caret_x = x;
      x = Advanced(x, line[i]);
      if (line[i] == '\t') paint_run(i + 1, x);
    }
    paint_run(end, x);
    // caret_x stays -1 when the caret column is scrolled off horizontally, and then no caret is
    // drawn.
    if (end == caret_.column) caret_x = x;
    // The break is highlighted only when the line's end is in the painted part.
    if (break_selected && end == line.size()) {
      painter.fillRect(QRectF(ToPixels(x) - left + kMargin, top, break_width, line_height_),
                       colours.brush(QPalette::Highlight));
    }

    if (index == caret_.line && caret_on_ && hasFocus() && caret_x >= 0) {
      // floor keeps the 1-pixel caret on a whole pixel.
      painter.fillRect(QRectF(std::floor(ToPixels(caret_x)) - left + kMargin, top, 1, line_height_),
                       colours.color(QPalette::Text));
    }
  }
}

void ResultsView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

// Painting reads the scroll values, so scrolling only repaints instead of moving pixels.
void ResultsView::scrollContentsBy(int /*dx*/, int /*dy*/) {
  viewport()->update();
}

// ---- keyboard and mouse

void ResultsView::keyPressEvent(QKeyEvent* event) {
  // Caret moves are matched first, and the first matching entry wins.
  static const struct {
    QKeySequence::StandardKey key;
    Move move;
    bool select;
  } kMoves[] = {
      {QKeySequence::MoveToPreviousChar, Move::kLeft, false},
      {QKeySequence::MoveToNextChar, Move::kRight, false},
      {QKeySequence::MoveToPreviousWord, Move::kWordLeft, false},
      {QKeySequence::MoveToNextWord, Move::kWordRight, false},
      {QKeySequence::MoveToPreviousLine, Move::kUp, false},
      {QKeySequence::MoveToNextLine, Move::kDown, false},
      {QKeySequence::MoveToPreviousPage, Move::kPageUp, false},
      {QKeySequence::MoveToNextPage, Move::kPageDown, false},
      {QKeySequence::MoveToStartOfLine, Move::kLineStart, false},
      {QKeySequence::MoveToEndOfLine, Move::kLineEnd, false},
      {QKeySequence::MoveToStartOfDocument, Move::kTextStart, false},
      {QKeySequence::MoveToEndOfDocument, Move::kTextEnd, false},
      {QKeySequence::SelectPreviousChar, Move::kLeft, true},
      {QKeySequence::SelectNextChar, Move::kRight, true},
      {QKeySequence::SelectPreviousWord, Move::kWordLeft, true},
      {QKeySequence::SelectNextWord, Move::kWordRight, true},
      {QKeySequence::SelectPreviousLine, Move::kUp, true},
      {QKeySequence::SelectNextLine, Move::kDown, true},
      {QKeySequence::SelectPreviousPage, Move::kPageUp, true},
      {QKeySequence::SelectNextPage, Move::kPageDown, true},
      {QKeySequence::SelectStartOfLine, Move::kLineStart, true},
      {QKeySequence::SelectEndOfLine, Move::kLineEnd, true},
      {QKeySequence::SelectStartOfDocument, Move::kTextStart, true},
      {QKeySequence::SelectEndOfDocument, Move::kTextEnd, true},
  };
  for (const auto& move : kMoves) {
    if (event->matches(move.key)) {
      MoveCaret(move.move, move.select);
      return;
    }
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SelectAll();
  } else if (event->matches(QKeySequence::Copy)) {
    Copy();
  } else if (event->matches(QKeySequence::Cut)) {
    Cut();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste();
  } else if (event->matches(QKeySequence::Undo)) {
    Undo();
  } else if (event->matches(QKeySequence::Redo)) {
    Redo();
  } else if (event->matches(QKeySequence::Delete)) {
    DeleteForward(false);
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    DeleteForward(true);
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    DeleteBackward(true);
  } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
    // Backspace with no modifier or with Shift only; other Backspace combinations fall through.
    DeleteBackward(false);
  } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter inserts a CR LF break as an untyped step, replacing any selection.
    ReplaceRange(SelectionStart(), SelectionEnd(), "\r\n", false);
  } else if (const QString text = event->text();
             !text.isEmpty() && text.front().isPrint() &&
             !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    // Printable text without Ctrl or Meta; other keys are ignored so they pass on to the parent.
    InsertText(text);
  } else {
    event->ignore();
  }
}

bool ResultsView::event(QEvent* event) {
  // Editing keys belong to the view, not to shortcuts of the window around it.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
        key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Undo) ||
        key->matches(QKeySequence::Redo) || key->matches(QKeySequence::SelectAll)) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

void ResultsView::inputMethodEvent(QInputMethodEvent* event) {
  // Only committed text is inserted, and preedit text is not shown.
  if (!event->commitString().isEmpty()) InsertText(event->commitString());
  event->accept();
}

QVariant ResultsView::inputMethodQuery(Qt::InputMethodQuery query) const {
  if (query == Qt::ImCursorRectangle) {
    // Tells the input method where the caret is, in viewport coordinates.
    const int row = static_cast<int>(caret_.line) - FirstVisibleLine();
    const qreal x =
        ToPixels(XOf(caret_.line, caret_.column)) - horizontalScrollBar()->value() + kMargin;
    return QRectF(x, kMargin + row * line_height_, 1, line_height_).toRect();
  }
  return QAbstractScrollArea::inputMethodQuery(query);
}

void ResultsView::mousePressEvent(QMouseEvent* event) {
  const TextPos at = PosAt(event->position().toPoint());
  QClipboard* clipboard = QApplication::clipboard();
  if (event->button() == Qt::MiddleButton && clipboard->supportsSelection()) {
    // The X way of pasting: the text selected last, at the place clicked.
    const QString text = clipboard->text(QClipboard::Selection);
    SetCaret(at);
    if (!text.isEmpty()) InsertText(text);
    return;
  }
  // Other buttons leave the caret as it is; the menu comes from contextMenuEvent.
  if (event->button() != Qt::LeftButton) return;
  SetCaret(at, event->modifiers() & Qt::ShiftModifier);
}

void ResultsView::mouseMoveEvent(QMouseEvent* event) {
  // Only a drag with the left button held selects.
  if (!(event->buttons() & Qt::LeftButton)) return;
  drag_point_ = event->position().toPoint();
  SetCaret(PosAt(drag_point_), true);
  // Held outside the view, the mouse goes on selecting and scrolling.
  if (viewport()->rect().contains(drag_point_)) {
    autoscroll_.stop();
  } else if (!autoscroll_.isActive()) {
    // Each tick calls SetCaret at drag_point_ again, so the selection and the view keep moving
    // while the mouse stays outside.
    autoscroll_.start(kAutoscrollMs, this);
  }
}

void ResultsView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  autoscroll_.stop();
  OfferSelection();
}

void ResultsView::OfferSelection() const {
  QClipboard* clipboard = QApplication::clipboard();
  // Only where the platform has a selection clipboard.
  if (HasSelection() && clipboard->supportsSelection()) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

void ResultsView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const TextPos at = PosAt(event->position().toPoint());
  const std::string_view line = lines_.Line(at.line);
  // Grows both ways over word characters; on a non-word character this gives an empty selection at
  // the click.
  std::size_t begin = at.column, end = at.column;
  while (begin > 0 && IsWordByte(shown_[static_cast<unsigned char>(line[begin - 1])])) --begin;
  while (end < line.size() && IsWordByte(shown_[static_cast<unsigned char>(line[end])])) ++end;
  // The first call puts the anchor at the word's start, and the second selects to its end.
  SetCaret({at.line, begin});
  SetCaret({at.line, end}, true);
  OfferSelection();
}

QMenu* ResultsView::BuildContextMenu() {
  auto* menu = new QMenu(this);
  // The menu deletes itself when closed, so each right click builds a fresh one with its enabled
  // states current.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled,
                       auto&& run) {
    QAction* action = menu->addAction(text, this, run);
    action->setShortcut(key);
    action->setEnabled(enabled);
  };
  const bool paste = !QApplication::clipboard()->text().isEmpty();
  add(tr("&Undo"), QKeySequence::Undo, IsUndoAvailable(), [this] { Undo(); });
  add(tr("&Redo"), QKeySequence::Redo, IsRedoAvailable(), [this] { Redo(); });
  menu->addSeparator();
  add(tr("Cu&t"), QKeySequence::Cut, HasSelection(), [this] { Cut(); });
  add(tr("&Copy"), QKeySequence::Copy, HasSelection(), [this] { Copy(); });
  add(tr("&Paste"), QKeySequence::Paste, paste, [this] { Paste(); });
  add(tr("Delete"), QKeySequence::Delete, HasSelection(), [this] { DeleteForward(false); });
  menu->addSeparator();
  add(tr("Select All"), QKeySequence::SelectAll, lines_.Size() > 0, [this] { SelectAll(); });
  return menu;
}

void ResultsView::contextMenuEvent(QContextMenuEvent* event) {
  BuildContextMenu()->popup(event->globalPos());
}

// ---- caret blinking, focus, font

void ResultsView::RestartBlink() {
  caret_on_ = true;
  // Each on or off phase lasts half the flash time; a time of 0 or less leaves the caret on
  // without blinking.
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && flash > 0) {
    blink_.start(flash / 2, this);
  } else {
    blink_.stop();
  }
}

void ResultsView::timerEvent(QTimerEvent* event) {
  // Two timers share timerEvent, told apart by id; other ids go to the base class.
  if (event->timerId() == autoscroll_.timerId()) {
    SetCaret(PosAt(drag_point_), true);
    return;
  }
  if (event->timerId() != blink_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  caret_on_ = !caret_on_;
  viewport()->update();
}

void ResultsView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlink();
  viewport()->update();
}

void ResultsView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  // paintEvent draws the caret only with focus, so stopping the blink and repainting hides it.
  blink_.stop();
  viewport()->update();
}

void ResultsView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // Measures advances and line height again and raises the generation, so cached marks are
  // dropped.
  if (event->type() == QEvent::FontChange) {
    MeasureFont();
    viewport()->update();
  }
}

}  // namespace marrowby
