#include "scan/LogLines.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/FileDescriptor.h"
#include "scan/FastText.h"

namespace marrowby {
namespace {

static_assert(kMemoCapacity < std::numeric_limits<std::uint32_t>::max(),
              "line offsets are kept in 32 bits");

[[noreturn]] void ThrowTextExceedsCapacity() {
  throw EInvalidOperation(messages::kTextExceedsCapacity);
}

// The first CR, LF or NUL in [from, end), or end.
const char* FindStop(const char* from, const char* end) {
  return FindAny<'\r', '\n', '\0'>(from, end);
}

// What normalising a text gives: it keeps the bytes before the first NUL (cut of them) and grows
// by one byte for every lone CR or LF among them.
struct Measure {
  std::size_t cut = 0;
  std::size_t size = 0;
};

Measure MeasureText(const char* data, std::size_t size) {
  const char* const end = data + size;
  const char* at = data;
  std::size_t lone = 0;
  while ((at = FindStop(at, end)) != end && *at != '\0') {
    if (*at == '\r' && at + 1 != end && at[1] == '\n') {
      at += 2;
    } else {
      ++lone;
      ++at;
    }
  }
  const auto cut = static_cast<std::size_t>(at - data);
  return Measure{cut, cut + lone};
}

// The measure of the first kMemoCapacity + 1 bytes of text (past them the text is either cut by a
// NUL or too long); throws EInvalidOperation when the normalised text would not fit.
Measure MeasureFitting(std::string_view text) {
  const Measure measure = MeasureText(text.data(), std::min(text.size(), kMemoCapacity + 1));
  if (measure.size > kMemoCapacity) ThrowTextExceedsCapacity();
  return measure;
}

// Builds the content from text fed to it piece by piece: every CR LF pair stays, every lone CR or
// LF becomes a CR LF pair, and the first NUL ends the text. Runs without lone breaks are copied
// whole; only the start of every line is noted on the way.
class Normaliser {
 public:
  // size: what the text will grow to, so that its room is taken once.
  explicit Normaliser(std::size_t size) {
    ReserveLarge(text_, std::min(size, kMemoCapacity));
    index_.Add(0);
  }

  // Takes the next piece; false once a NUL has ended the text, after which nothing more counts.
  // Throws EInvalidOperation as soon as the text grows past the capacity.
  bool Feed(const char* data, std::size_t size) {
    const char* const end = data + size;
    const char* run = data;
    const char* at = data;
    if (pending_cr_ && size > 0) {
      pending_cr_ = false;
      Append("\r\n", 2);
      if (*data == '\n') run = at = data + 1;
      index_.Add(static_cast<std::uint32_t>(text_.size()));
    }
    while ((at = FindStop(at, end)) != end) {
      if (*at == '\0') {
        Append(run, at);
        return false;
      }
      if (*at == '\r' && at + 1 == end) {  // the next piece tells whether a LF follows
        Append(run, at);
        pending_cr_ = true;
        return true;
      }
      if (*at == '\r' && at[1] == '\n') {
        at += 2;
        index_.Add(static_cast<std::uint32_t>(text_.size() + static_cast<std::size_t>(at - run)));
        continue;
      }
      Append(run, at);
      Append("\r\n", 2);
      run = ++at;
      index_.Add(static_cast<std::uint32_t>(text_.size()));
    }
    Append(run, end);
    return true;
  }

  // Ends the text: a CR at its very end is a line break of its own.
  void Finish() {
    if (pending_cr_) {
      pending_cr_ = false;
      Append("\r\n", 2);
      index_.Add(static_cast<std::uint32_t>(text_.size()));
    }
    index_.Finish();
  }

  std::string& Text() { return text_; }
  LogLines::Index& Index() { return index_; }

 private:
  void Append(const char* begin, const char* end) {
    Append(begin, static_cast<std::size_t>(end - begin));
  }
  void Append(const char* data, std::size_t size) {
    if (size > kMemoCapacity - text_.size()) ThrowTextExceedsCapacity();
    text_.append(data, size);
  }

  std::string text_;
  LogLines::Index index_;
  bool pending_cr_ = false;
};

// The index of a text whose every line break is already a CR LF pair.
void IndexNormalised(std::string_view text, LogLines::Index& index) {
  index.Add(0);
  const char* const data = text.data();
  const char* const end = data + text.size();
  for (const char* at = data; (at = static_cast<const char*>(std::memchr(
                                   at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;) {
    ++at;
    index.Add(static_cast<std::uint32_t>(at - data));
  }
  index.Finish();
}

// Normalises the first cut bytes of text where they lie, working from the end, into size bytes;
// text's room must hold size bytes already.
void NormaliseInPlace(std::string& text, std::size_t cut, std::size_t size) {
  text.resize(size);
  char* const data = text.data();
  std::size_t from = cut;
  std::size_t to = size;
  // Invariant: to - from is the number of lone breaks in [0, from), so nothing is written over
  // bytes not yet moved.
  while (from < to) {
    std::size_t run = from;
    while (run > 0 && data[run - 1] != '\r' && data[run - 1] != '\n') --run;
    std::memmove(data + to - (from - run), data + run, from - run);
    to -= from - run;
    from = run;
    const bool pair = data[from - 1] == '\n' && from >= 2 && data[from - 2] == '\r';
    from -= pair ? 2 : 1;
    data[--to] = '\n';
    data[--to] = '\r';
  }
}

// Gives the pages of a buffer that is being read from start to end back to the system once they
// have been read: the buffer is freed afterwards, so no copy of it need be held whole meanwhile.
class PageReturner {
 public:
  explicit PageReturner(char* begin) : begin_(begin), returned_(RoundUp(begin)) {}

  // Everything before begin + done has been read.
  void Read(std::size_t done) {
    char* const end = RoundDown(begin_ + done);
    if (end <= returned_) return;
    ::madvise(returned_, static_cast<std::size_t>(end - returned_), MADV_DONTNEED);
    returned_ = end;
  }

 private:
  static std::uintptr_t Page() { return static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE)); }
  static char* RoundUp(char* at) {
    const std::uintptr_t page = Page();
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(at) + page - 1) & ~(page - 1));
  }
  static char* RoundDown(char* at) {
    return reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(at) & ~(Page() - 1));
  }

  char* begin_;
  char* returned_;
};

std::string FullPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (cwd == nullptr) return path;
  std::string full = cwd;
  std::free(cwd);
  if (full.empty() || full.back() != '/') full += '/';
  return full + path;
}

[[noreturn]] void ThrowCannotOpen(const std::string& path, const std::string& reason) {
  throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + reason);
}

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error) {
  ThrowCannotOpen(path, std::strerror(error));
}

}  // namespace

void LogLines::Index::Close() {
  starts_.push_back(block_[0]);
  if (block_[open_ - 1] - block_[0] > kNarrowSpan) {
    wide_at_.push_back(static_cast<std::uint32_t>(wide_.size()));
    wide_.insert(wide_.end(), block_, block_ + open_);
  } else {
    wide_at_.push_back(kNarrow);
  }
  pieces_ += open_;
  last_ = block_[open_ - 1];
  open_ = 0;
}

std::size_t LogLines::Index::Finish() {
  if (open_ > 0) Close();
  starts_.shrink_to_fit();
  wide_at_.shrink_to_fit();
  wide_.shrink_to_fit();
  return pieces_;
}

bool LogLines::SetText(std::string_view text) {
  try {
    const Measure measure = MeasureFitting(text);
    Normaliser normaliser(measure.size);
    normaliser.Feed(text.data(), measure.cut);
    normaliser.Finish();
    return Take(normaliser.Text(), normaliser.Index());
  } catch (const std::bad_alloc&) {
    ThrowTextExceedsCapacity();
  }
}

bool LogLines::SetText(std::string&& text) {
  try {
    const Measure measure = MeasureFitting(text);
    bool changed = false;
    if (measure.size == measure.cut || measure.size <= text.capacity()) {
      if (measure.size == measure.cut) {
        text.resize(measure.cut);
      } else {
        NormaliseInPlace(text, measure.cut, measure.size);
      }
      Index index;
      IndexNormalised(text, index);
      changed = Take(text, index);
    } else {
      Normaliser normaliser(measure.size);
      PageReturner pages(text.data());
      // Pieces small enough to be still in the cache when they are normalised.
      constexpr std::size_t kPiece = std::size_t{256} << 10;
      for (std::size_t done = 0; done < measure.cut;) {
        const std::size_t step = std::min(kPiece, measure.cut - done);
        normaliser.Feed(text.data() + done, step);
        done += step;
        pages.Read(done);
      }
      normaliser.Finish();
      changed = Take(normaliser.Text(), normaliser.Index());
    }
    std::string().swap(text);
    return changed;
  } catch (const std::bad_alloc&) {
    ThrowTextExceedsCapacity();
  }
}

void LogLines::LoadFromFile(const std::string& path) {
  // Non-blocking open so that a FIFO without a writer cannot stall the open. What is read is
  // decided on the opened descriptor, never on the name, which may have been replaced since it was
  // checked: only a regular file is sure to end, and a FIFO or a device may block every read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) ThrowCannotOpen(path, errno);
  const FileDescriptor closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  if (!S_ISREG(info.st_mode)) ThrowCannotOpen(path, "Not a regular file");
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  int error = 0;
  std::string bytes;
  try {
    // Past kMemoCapacity + 1 bytes the text is either cut by a NUL or too long. The room follows
    // what has been read, starting from the size the file claims.
    constexpr std::size_t kMost = kMemoCapacity + 1;
    constexpr std::size_t kFirstRoom = std::size_t{64} << 10;
    const std::size_t claimed =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    ReserveLarge(bytes, std::min(std::max(claimed + 1, kFirstRoom), kMost));
    while (bytes.size() < kMost) {
      if (bytes.size() == bytes.capacity()) {
        bytes.reserve(std::min(2 * bytes.capacity(), kMost));
      }
      const std::size_t before = bytes.size();
      const std::size_t room = std::min(bytes.capacity(), kMost) - before;
      bytes.resize(before + room);
      const ssize_t got = ::read(fd, bytes.data() + before, room);
      bytes.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ThrowTextExceedsCapacity();
  }
  if (error != 0) ThrowCannotOpen(path, error);
  SetText(std::move(bytes));
}

std::size_t LogLines::LineStart(std::size_t index) const noexcept {
  if (index >= count_) return text_.size();
  const std::size_t block = index / Index::kBlockLines;
  if (const std::uint32_t* wide = index_.WideStarts(block)) {
    return wide[index % Index::kBlockLines];
  }
  std::size_t line = block * Index::kBlockLines;
  std::size_t start = index_.BlockStart(block);
  if (cursor_line_ >= line && cursor_line_ <= index) {
    line = cursor_line_;
    start = cursor_start_;
  }
  // A narrow block spans few bytes, so skipping its breaks is short.
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  for (; line < index; ++line)
    start = static_cast<std::size_t>(FindAny<'\n'>(data + start, end) + 1 - data);
  cursor_line_ = index;
  cursor_start_ = start;
  return start;
}

std::string_view LogLines::LineFrom(std::size_t begin, std::size_t limit) const noexcept {
  const char* const at = text_.data() + begin;
  const std::size_t window = std::min(text_.size() - begin, limit);
  const auto* lf = static_cast<const char*>(std::memchr(at, '\n', window));
  // Every LF has its CR before it.
  return std::string_view(at, lf == nullptr ? window : static_cast<std::size_t>(lf - at) - 1);
}

std::string_view LogLines::Line(std::size_t index) const noexcept {
  if (index >= count_) return {};
  // Two bytes more than are read tell a line that ends there from a longer one.
  const std::string_view line = LineFrom(LineStart(index), kLineReadLimit + 2);
  return line.substr(0, kLineReadLimit);
}

std::string_view LogLines::WholeLine(std::size_t index) const noexcept {
  if (index >= count_) return {};
  return LineFrom(LineStart(index), std::string::npos);
}

bool LogLines::Take(std::string& text, Index& index) noexcept {
  if (text == text_) return false;
  text_.swap(text);
  std::swap(index_, index);
  const bool last_empty = index_.LastStart() == text_.size();
  count_ = index_.Pieces() - (last_empty ? 1 : 0);
  cursor_line_ = 0;
  cursor_start_ = 0;
  return true;
}

}  // namespace marrowby
