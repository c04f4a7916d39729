// The text model of the results view: one byte text whose line breaks are CR LF pairs, read as
// numbered lines. Bytes are never decoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace marrowby {

// The most the results view holds, in bytes. Setting a longer text fails with
// EInvalidOperation "Text exceeds memo capacity": this bound is what keeps a huge log or reply
// from exhausting memory.
inline constexpr std::size_t kMemoCapacity = std::size_t{64} * 1024 * 1024;

// At most this many bytes of one line are read.
inline constexpr std::size_t kLineReadLimit = 4096;

class LogLines {
 public:
  // Normalises CR, LF and CR LF to CR LF, cuts before the first NUL and, when the result differs
  // from the content, makes it the content. Throws EInvalidOperation when the result is longer
  // than kMemoCapacity; the content is then kept.
  void SetText(std::string_view text);

  // Reads the whole file in one piece, without decoding, and sets it as the text. Throws
  // EFOpenError when the file cannot be opened; the content is then kept.
  void LoadFromFile(const std::string& path);

  const std::string& Text() const noexcept { return text_; }

  // Number of lines: the pieces between CR LF pairs, less one final empty piece.
  std::size_t Count() const noexcept;

  // Line at index: at most its first kLineReadLimit bytes; empty at or past Count().
  std::string_view Line(std::size_t index) const noexcept;

 private:
  std::string text_;
  std::vector<std::size_t> starts_;  // start offset of every piece
};

}  // namespace marrowby
