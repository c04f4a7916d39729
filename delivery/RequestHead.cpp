#include "delivery/RequestHead.h"

#include <cstddef>

#include "platform/Bytes.h"

namespace marrowby {

namespace {

constexpr std::size_t kFoldAfter = 1024;

bool IsCutPoint(char c) {
  return c == ' ' || c == '\t' || c == ',';
}
bool IsPassedOver(char c) {
  return IsCutPoint(c) || c == '\r' || c == '\n';
}

// Appends line without its trailing blanks and control characters, ended by CR LF. A
// continuation left with nothing is not sent, since an empty line would end the head early.
void AppendLine(std::string& out, std::string_view line, bool continuation) {
  line = TrimmedAtEnd(line);
  if (continuation) {
    if (line.empty()) return;
    out += ' ';
  }
  out.append(line);
  out += "\r\n";
}

void AppendField(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  std::string line(name);
  line += ": ";
  line += value;
  out += FoldHeaderLine(line);
}

}  // namespace

std::string FoldHeaderLine(std::string_view line) {
  std::string out;
  std::size_t piece_start = 0;  // where the line being gathered begins
  std::size_t counted = 0;      // characters scanned since that line's count began
  std::size_t cut = 0;          // just after the last cut point of that line; 0 when none
  bool quoted = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos++];
    ++counted;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsCutPoint(c)) {
      cut = pos;
    }
    if (counted < kFoldAfter || quoted || cut == 0) continue;
    const std::size_t scanned_after_cut = pos - cut;
    while (pos < line.size() && IsPassedOver(line[pos])) ++pos;
    if (line.size() - pos < 2) continue;
    AppendLine(out, line.substr(piece_start, cut - piece_start), piece_start != 0);
    piece_start = cut;
    counted = scanned_after_cut;
    cut = 0;
  }
  AppendLine(out, line.substr(piece_start), piece_start != 0);
  return out;
}

std::string BuildRequestHead(const RequestHead& head) {
  std::string out = "POST " + head.target + " HTTP/1.0\r\n";
  AppendField(out, "Connection", head.connection);
  AppendField(out, "Content-Type", head.content_type);
  AppendField(out, "Content-Length", std::to_string(head.content_length));
  AppendField(out, "Host", head.host);
  AppendField(out, "Accept", "text/html, */*");
  AppendField(out, "User-Agent", "Mozilla/3.0 (compatible; Indy Library)");
  AppendField(out, "Authorization", head.authorization);
  AppendField(out, "Proxy-Authorization", head.proxy_authorization);
  AppendField(out, "Cookie", head.cookie);
  out += "\r\n";
  return out;
}

}  // namespace marrowby
