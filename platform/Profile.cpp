#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/FileDescriptor.h"

namespace marrowby {

namespace {

// A settings file is a few hundred bytes; reading stops after this many so that a huge or sparse
// file cannot keep start-up busy.
constexpr std::uint64_t kProfileReadLimit = 64ull << 20;
constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsLineEnd(char c) {
  return c == '\n' || c == '\r';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The length of the run at the start of bytes that holds none of the stop bytes.
std::size_t RunUntil(std::string_view bytes, std::initializer_list<char> stops) {
  std::size_t n = bytes.size();
  for (const char stop : stops) {
    if (const void* found = std::memchr(bytes.data(), stop, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(found) - bytes.data());
    }
  }
  return n;
}

// Collects a section or key name, leading blanks already skipped, and tells whether it equals
// wanted once trailing blanks are dropped. Only wanted.size() bytes are kept: a non-blank byte
// past them makes the name too long to match, however long the line.
class NameMatcher {
 public:
  void Reset(std::string_view wanted) {
    wanted_ = wanted;
    kept_.clear();
    too_long_ = false;
  }
  void Add(std::string_view run) {
    const std::size_t room = wanted_.size() - kept_.size();
    kept_.append(run.substr(0, room));
    if (run.size() > room && !too_long_) {
      for (const char c : run.substr(room)) {
        if (!IsBlank(c)) {
          too_long_ = true;
          break;
        }
      }
    }
  }
  bool Matches() const { return !too_long_ && EqualsIgnoringCase(TrimBlanks(kept_), wanted_); }

 private:
  std::string_view wanted_;
  std::string kept_;
  bool too_long_ = false;
};

// Collects a value, leading blanks already skipped. Keeps enough bytes for a quoted value of the
// longest length and remembers where the last non-blank byte was.
class ValueCollector {
 public:
  void Reset() {
    kept_.clear();
    length_ = 0;
    trimmed_length_ = 0;
    last_ = '\0';
  }
  void Add(std::string_view run) {
    kept_.append(run.substr(0, kKeep - kept_.size()));
    for (std::size_t i = run.size(); i > 0; --i) {
      if (!IsBlank(run[i - 1])) {
        trimmed_length_ = length_ + i;
        last_ = run[i - 1];
        break;
      }
    }
    length_ += run.size();
  }
  std::string Value() const {
    std::size_t first = 0;
    std::uint64_t length = trimmed_length_;
    if (length >= 2 && (kept_[0] == '"' || kept_[0] == '\'') && last_ == kept_[0]) {
      first = 1;
      length -= 2;
    }
    if (length > kProfileValueLimit) length = kProfileValueLimit;
    return kept_.substr(first, static_cast<std::size_t>(length));
  }

 private:
  static constexpr std::size_t kKeep = kProfileValueLimit + 2;  // with a pair of quotes
  std::string kept_;
  std::uint64_t length_ = 0;
  std::uint64_t trimmed_length_ = 0;
  char last_ = '\0';
};

// Reads a settings file fed in pieces of any size, and stops as soon as the answer is known: at
// the wanted key in the first wanted section, or at the end of that section. CR, LF and CR LF
// each end a line.
class ProfileScanner {
 public:
  ProfileScanner(std::string_view section, std::string_view key)
      : section_(TrimBlanks(section)), key_(TrimBlanks(key)) {}

  bool Done() const { return done_; }
  const std::string& Result() const { return result_; }

  void Feed(std::string_view bytes) {
    while (!bytes.empty() && !done_) {
      if (bom_seen_ < kBom.size()) {
        if (bytes.front() == kBom[bom_seen_]) {
          ++bom_seen_;
          bytes.remove_prefix(1);
          continue;
        }
        // Not a byte order mark after all: its first bytes were ordinary text.
        const std::size_t partial = bom_seen_;
        bom_seen_ = kBom.size();
        Feed(kBom.substr(0, partial));
        continue;
      }
      bytes.remove_prefix(Step(bytes));
    }
  }

  // Ends the last line as if a line end followed it.
  void Finish() {
    bom_seen_ = kBom.size();
    std::string_view end = "\n";
    while (!end.empty() && !done_) end.remove_prefix(Step(end));
  }

 private:
  enum class State { kLineStart, kSkipLine, kSectionLead, kSectionName, kKey, kValueLead, kValue };

  static constexpr std::string_view kBom = "\xEF\xBB\xBF";

  // Takes the first byte, or a run of bytes that cannot change the state; returns how many.
  std::size_t Step(std::string_view bytes) {
    const char c = bytes.front();
    switch (state_) {
      case State::kLineStart:
        return StartLine(c);
      case State::kSkipLine:
        if (IsLineEnd(c)) {
          state_ = State::kLineStart;
          return 1;
        }
        return RunUntil(bytes, {'\n', '\r'});
      case State::kSectionLead:
        if (IsBlank(c)) return 1;
        name_.Reset(section_);
        state_ = State::kSectionName;
        return 0;
      case State::kSectionName:
        return InSectionName(bytes);
      case State::kKey:
        return InKey(bytes);
      case State::kValueLead:
        if (IsBlank(c)) return 1;
        value_.Reset();
        state_ = State::kValue;
        return 0;
      case State::kValue:
        return InValue(bytes);
    }
    return 1;
  }

  // The first byte of a line that is not blank decides what the line is.
  std::size_t StartLine(char c) {
    if (IsBlank(c) || IsLineEnd(c)) return 1;
    if (c == ';') {
      state_ = State::kSkipLine;
    } else if (c == '[') {
      state_ = State::kSectionLead;
    } else if (c == '=') {
      name_.Reset(key_);
      state_ = State::kValueLead;
    } else {
      name_.Reset(key_);
      state_ = State::kKey;
      return 0;
    }
    return 1;
  }

  std::size_t InSectionName(std::string_view bytes) {
    const char c = bytes.front();
    if (c == ']' || IsLineEnd(c)) {
      EnterSection(name_.Matches());
      state_ = IsLineEnd(c) ? State::kLineStart : State::kSkipLine;
      return 1;
    }
    return AddToName(bytes, ']');
  }

  std::size_t InKey(std::string_view bytes) {
    const char c = bytes.front();
    if (IsLineEnd(c)) {
      state_ = State::kLineStart;  // no "=": not a key line
      return 1;
    }
    if (c == '=') {
      state_ = State::kValueLead;
      return 1;
    }
    return AddToName(bytes, '=');
  }

  std::size_t InValue(std::string_view bytes) {
    if (IsLineEnd(bytes.front())) {
      EndKeyLine();
      state_ = State::kLineStart;
      return 1;
    }
    const std::size_t n = RunUntil(bytes, {'\n', '\r'});
    value_.Add(bytes.substr(0, n));
    return n;
  }

  std::size_t AddToName(std::string_view bytes, char end) {
    const std::size_t n = RunUntil(bytes, {end, '\n', '\r'});
    name_.Add(bytes.substr(0, n));
    return n;
  }

  void EnterSection(bool matches) {
    if (in_section_) done_ = true;  // the first wanted section ended without the key
    in_section_ = matches;
  }

  void EndKeyLine() {
    if (in_section_ && name_.Matches()) {
      result_ = value_.Value();
      done_ = true;
    }
  }

  std::string_view section_;
  std::string_view key_;
  State state_ = State::kLineStart;
  std::size_t bom_seen_ = 0;
  NameMatcher name_;
  ValueCollector value_;
  bool in_section_ = false;
  bool done_ = false;
  std::string result_;
};

}  // namespace

std::string ProfileStringFromText(std::string_view text, std::string_view section,
                                  std::string_view key) {
  ProfileScanner scanner(section, key);
  scanner.Feed(text);
  scanner.Finish();
  return scanner.Result();
}

std::string ReadProfileString(const std::string& file_name, std::string_view section,
                              std::string_view key) {
  if (file_name.empty() || file_name.find('\0') != std::string::npos) return {};
  // Opened without waiting so that a pipe in its place cannot block; only a regular file is read.
  const FileDescriptor file(open(file_name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (file.get() < 0 || fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};

  ProfileScanner scanner(section, key);
  std::vector<char> buffer(kReadChunk);
  std::uint64_t total = 0;
  while (!scanner.Done() && total < kProfileReadLimit) {
    const ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read error or the limit leaves the last line unfinished: it must not count as a whole one.
    if (n < 0) return {};
    if (n == 0) {
      scanner.Finish();
      break;
    }
    scanner.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
  return scanner.Result();
}

}  // namespace marrowby
