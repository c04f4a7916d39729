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

  // Reads the whole file in one piece, without decoding, and sets it as the text. Throws
  // EFOpenError when the file cannot be opened or read, and EInvalidOperation as SetText does;
  // the content is then kept.
  void LoadFromFile(const std::string& path);

  const std::string& Text() const noexcept { return text_; }

  // Number of lines: the pieces between CR LF pairs, less one final empty piece.
  std::size_t Count() const noexcept { return count_; }

  // Line at index: at most its first kLineReadLimit bytes; empty at or past Count().
  std::string_view Line(std::size_t index) const noexcept {
    if (index >= count_) return {};
    const std::size_t begin = starts_[index];
    const std::size_t end = index + 1 < starts_.size() ? starts_[index + 1] - 2 : text_.size();
    return std::string_view(text_.data() + begin, std::min(end - begin, kLineReadLimit));
  }

 private:
  // Makes a normalised text with the starts of its lines the content, unless it equals it;
  // returns whether it did.
  bool Take(std::string& text, std::vector<std::uint32_t>& starts) noexcept;

  std::string text_;
  std::vector<std::uint32_t> starts_;  // start offset of every piece (the text fits in 32 bits)
  std::size_t count_ = 0;
};

}  // namespace marrowby
