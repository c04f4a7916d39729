// Feeds arbitrary bytes through the results-view text model and the commit-log scan, and checks
// both against plain byte-by-byte versions of the same rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "scan/CommitScan.h"
#include "scan/LogLines.h"

namespace {

using marrowby::CommitFields;
using marrowby::LogLines;

// Any failed comparison ends the run with abort, which the fuzzer records as a crash for this
// input.
void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads up to the first NUL byte, and each CR LF pair, lone CR or lone LF becomes one CR LF:
// "a\rb\n\r\nc" gives "a\r\nb\r\n\r\nc".
std::string PlainNormalise(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size() && in[i] != '\0'; ++i) {
    if (in[i] == '\r' && i + 1 < in.size() && in[i + 1] == '\n') {
      out += "\r\n";
      ++i;
    } else if (in[i] == '\r' || in[i] == '\n') {
      out += "\r\n";
    } else {
      out += in[i];
    }
  }
  return out;
}

// Splits at each CR LF and drops one empty last piece, so "x\r\n" gives one line and "" gives
// none, then cuts each line to kLineReadLimit.
std::vector<std::string> PlainLines(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2) {
    pieces.push_back(text.substr(from, at - from));
  }
  pieces.push_back(text.substr(from));
  if (pieces.back().empty()) pieces.pop_back();
  for (std::string& piece : pieces) {
    if (piece.size() > marrowby::kLineReadLimit) piece.resize(marrowby::kLineReadLimit);
  }
  return pieces;
}

// Strips every byte of value 32 or less from both ends, control bytes included, not just spaces.
std::string PlainTrim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
  return std::string(s);
}

// Returns empty when from passes the end, where substr would throw out_of_range.
std::string PlainRest(const std::string& s, std::size_t from) {
  return from < s.size() ? s.substr(from) : std::string();
}

void PlainScan(const std::vector<std::string>& lines, const std::string& basic, CommitFields& f) {
  const std::size_t n = lines.size();
  auto line = [&](std::size_t i) { return i < n ? lines[i] : std::string(); };
  for (std::size_t i = 1; i <= n; ++i) {
    const std::string l = line(i);
    if (std::size_t p = l.find("Revision: "); p != std::string::npos) {
      f.Revision = PlainTrim(PlainRest(l, p + 10));
    }
    if (std::size_t p = l.find("Repository: "); p != std::string::npos) {
      f.Repository = PlainTrim(PlainRest(l, p + 12));
      const std::size_t q = basic.empty() ? std::string::npos : f.Repository.find(basic);
      if (q != std::string::npos)
        f.Repository = PlainTrim(PlainRest(f.Repository, q + basic.size()));
    }
    if (l.find("Author: ") != std::string::npos) f.Author = PlainTrim(line(i + 1));
    if (l.find("Comment: ") != std::string::npos) {
      f.Comment.clear();
      for (std::size_t j = i + 1; j <= n; ++j) f.Comment += line(j) + "<br>";
      return;
    }
  }
}

// A first byte below 0x80 picks basic from these six entries by choice % 6.
const char* const kPaths[] = {"", "/", "/svn/", "a", "trunk/", " x"};

}  // namespace

// From a first byte of 0x80 or more, its low four bits give how many of the next bytes become
// basic: 0x83 takes three, fewer if the input is shorter.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string basic;
  if (!input.empty()) {
    const unsigned char choice = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if (choice < 0x80) {
      basic = kPaths[choice % (sizeof kPaths / sizeof kPaths[0])];
    } else {
      const std::size_t length = std::min<std::size_t>(choice & 0x0f, input.size());
      basic = std::string(input.substr(0, length));
      input.remove_prefix(length);
    }
  }

  LogLines lines;
  lines.SetText(input);
  const std::string& text = lines.Text();
  Check(text == PlainNormalise(input));
  // The normalised text holds no NUL, every CR is followed by LF, and every LF follows a CR.
  for (std::size_t i = 0; i < text.size(); ++i) {
    Check(text[i] != '\0');
    if (text[i] == '\r') Check(i + 1 < text.size() && text[i + 1] == '\n');
    if (text[i] == '\n') Check(i > 0 && text[i - 1] == '\r');
  }
  const std::vector<std::string> expected_lines = PlainLines(text);
  Check(lines.Count() == expected_lines.size());
  for (std::size_t i = 0; i < expected_lines.size(); ++i) Check(lines.Line(i) == expected_lines[i]);
  // Asking for a line past the end gives an empty string rather than failing.
  Check(lines.Line(lines.Count()).empty() && lines.Line(lines.Count() + 1).empty());

  // Setting text that is already normalised must leave both the text and the count unchanged.
  LogLines again;
  again.SetText(text);
  Check(again.Text() == text && again.Count() == lines.Count());

  // The fields start non-empty, so any field that the scan leaves alone must keep its old value in
  // both versions.
  CommitFields fields{"r", "p", "a", "c"};
  CommitFields expected = fields;
  marrowby::ScanCommitLog(lines, basic, fields);
  PlainScan(expected_lines, basic, expected);
  Check(fields.Revision == expected.Revision);
  Check(fields.Repository == expected.Repository);
  Check(fields.Author == expected.Author);
  Check(fields.Comment == expected.Comment);
  // The scan must not alter the lines it reads.
  Check(lines.Text() == text);
  return 0;
}
