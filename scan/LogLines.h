// The text model of the results view: one byte text whose line breaks are CR LF pairs, read as
// numbered lines. Bytes are never decoded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Limits.h"

namespace marrowby {

// At most this many bytes of one line are read.
inline constexpr std::size_t kLineReadLimit = 4096;

class LogLines {
 public:
  // Normalises CR, LF and CR LF to CR LF, cuts before the first NUL and, when the result differs
  // from the content, makes it the content; returns whether it did. Throws EInvalidOperation when
  // the result is longer than kMemoCapacity; the content is then kept.
  bool SetText(std::string_view text);
  bool SetText(const char* text) { return SetText(std::string_view(text)); }
  // The same, taking over text's memory: the text is normalised where it lies (or, when it must
  // grow past its room, into new room while its old pages are given back), so it is held once.
  // text is left empty.
  bool SetText(std::string&& text);

  // Reads the whole file in one piece, without decoding, and sets it as the text. Throws
  // EFOpenError when the file cannot be opened or read, and EInvalidOperation as SetText does;
  // the content is then kept.
  void LoadFromFile(const std::string& path);

  const std::string& Text() const noexcept { return text_; }

  // Number of lines: the pieces between CR LF pairs, less one final empty piece.
  std::size_t Count() const noexcept { return count_; }

  // Line at index: at most its first kLineReadLimit bytes; empty at or past Count(). Constant
  // time for any index; reading lines in order costs no more than their bytes.
  std::string_view Line(std::size_t index) const noexcept;

  // The whole line at index, however long; empty at or past Count().
  std::string_view WholeLine(std::size_t index) const noexcept;

  // Where the line at index starts in Text(); Text().size() at or past Count().
  std::size_t LineStart(std::size_t index) const noexcept;

  // Where lines start, kept in little room: the start of every kBlockLines-th line, and, only for
  // the blocks of lines that span more than kNarrowSpan bytes, the start of each of their lines.
  // Inside a narrow block a line is found by skipping the breaks before it.
  class Index {
   public:
    static constexpr std::size_t kBlockLines = 128;
    static constexpr std::size_t kNarrowSpan = std::size_t{16} << 10;

    // Notes the start of the next piece; the first piece starts at 0 and is noted too.
    void Add(std::uint32_t start) {
      if (open_ == kBlockLines) Close();
      block_[open_++] = start;
    }
    // After the last Add: returns the number of pieces.
    std::size_t Finish();

    std::size_t Pieces() const noexcept { return pieces_; }
    std::uint32_t LastStart() const noexcept { return last_; }
    std::uint32_t BlockStart(std::size_t block) const noexcept { return starts_[block]; }
    // The start of every line of a wide block, or nullptr for a narrow one.
    const std::uint32_t* WideStarts(std::size_t block) const noexcept {
      const std::uint32_t at = wide_at_[block];
      return at == kNarrow ? nullptr : wide_.data() + at;
    }

   private:
    static constexpr std::uint32_t kNarrow = UINT32_MAX;
    void Close();

    std::vector<std::uint32_t> starts_;   // per block: its first line's start
    std::vector<std::uint32_t> wide_at_;  // per block: where its starts lie in wide_, or kNarrow
    std::vector<std::uint32_t> wide_;
    std::uint32_t block_[kBlockLines] = {};
    std::size_t open_ = 0;  // starts noted in block_
    std::size_t pieces_ = 0;
    std::uint32_t last_ = 0;  // the start of the last piece
  };

 private:
  // The line that starts at begin, up to at most limit bytes.
  std::string_view LineFrom(std::size_t begin, std::size_t limit) const noexcept;
  // Makes text with its index the content, unless it equals the content; returns whether it did.
  bool Take(std::string& text, Index& index) noexcept;

  std::string text_;
  Index index_;
  std::size_t count_ = 0;
  // The line read last and where it starts: reading the lines in order skips one line per read.
  mutable std::size_t cursor_line_ = 0;
  mutable std::size_t cursor_start_ = 0;
};

}  // namespace marrowby
