#include "scan/LogLines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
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

// Builds the content from text fed to it piece by piece: every CR LF pair stays, every lone CR or
// LF becomes a CR LF pair, and the first NUL ends the text. Runs without lone breaks are copied
// whole; only the start of every line is noted on the way.
class Normaliser {
 public:
  explicit Normaliser(std::size_t expected_size) {
    ReserveLarge(text_, std::min(expected_size, kMemoCapacity));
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
      starts_.push_back(static_cast<std::uint32_t>(text_.size()));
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
        starts_.push_back(
            static_cast<std::uint32_t>(text_.size() + static_cast<std::size_t>(at - run)));
        continue;
      }
      Append(run, at);
      Append("\r\n", 2);
      run = ++at;
      starts_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    Append(run, end);
    return true;
  }

  // Ends the text: a CR at its very end is a line break of its own.
  void Finish() {
    if (!pending_cr_) return;
    pending_cr_ = false;
    Append("\r\n", 2);
    starts_.push_back(static_cast<std::uint32_t>(text_.size()));
  }

  std::string& Text() { return text_; }
  std::vector<std::uint32_t>& Starts() { return starts_; }

 private:
  void Append(const char* begin, const char* end) {
    Append(begin, static_cast<std::size_t>(end - begin));
  }
  void Append(const char* data, std::size_t size) {
    if (size > kMemoCapacity - text_.size()) ThrowTextExceedsCapacity();
    text_.append(data, size);
  }

  std::string text_;
  std::vector<std::uint32_t> starts_{0};
  bool pending_cr_ = false;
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

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error) {
  throw EFOpenError("Cannot open file \"" + FullPath(path) + "\". " + std::strerror(error));
}

}  // namespace

bool LogLines::SetText(std::string_view text) {
  try {
    // Normalising at most doubles the text; past kMemoCapacity + 1 bytes the text is either cut by
    // a NUL or too long.
    const std::size_t size = std::min(text.size(), kMemoCapacity + 1);
    Normaliser normaliser(2 * size);
    normaliser.Feed(text.data(), size);
    normaliser.Finish();
    return Take(normaliser.Text(), normaliser.Starts());
  } catch (const std::bad_alloc&) {
    ThrowTextExceedsCapacity();
  }
}

void LogLines::LoadFromFile(const std::string& path) {
  // Non-blocking open so that a FIFO without a writer cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) ThrowCannotOpen(path, errno);
  const FileDescriptor closer(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) ThrowCannotOpen(path, errno);
  if (S_ISDIR(info.st_mode)) ThrowCannotOpen(path, EISDIR);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  int error = 0;
  try {
    const std::size_t file_size =
        S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    Normaliser normaliser(2 * std::min(file_size, kMemoCapacity));
    // Pieces small enough to be still in the cache when they are normalised.
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    // Past kMemoCapacity + 1 bytes the text is either cut by a NUL or too long.
    std::size_t left = kMemoCapacity + 1;
    while (left > 0) {
      const ssize_t got = ::read(fd, piece.get(), std::min(kPiece, left));
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      left -= static_cast<std::size_t>(got);
      if (!normaliser.Feed(piece.get(), static_cast<std::size_t>(got))) break;
    }
    if (error == 0) {
      normaliser.Finish();
      Take(normaliser.Text(), normaliser.Starts());
    }
  } catch (const std::bad_alloc&) {
    ThrowTextExceedsCapacity();
  }
  if (error != 0) ThrowCannotOpen(path, error);
}

bool LogLines::Take(std::string& text, std::vector<std::uint32_t>& starts) noexcept {
  if (text == text_) return false;
  text_.swap(text);
  starts_.swap(starts);
  const bool last_empty = starts_.back() == text_.size();
  count_ = starts_.size() - (last_empty ? 1 : 0);
  return true;
}

}  // namespace marrowby
