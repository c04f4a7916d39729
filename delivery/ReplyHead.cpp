/*
 * Reads a reply head line by line from a ReplyInput and charges each line's bytes plus a line-end
 * cost against a budget shared by the heads of a reply. It also takes the status code, the
 * Content-Range positions and the keep-alive request from the head. Fetch splits text at a
 * delimiter for both parsers.
 */
#include "delivery/ReplyHead.h"

#include <climits>

#include "delivery/IntegerText.h"
#include "platform/AsciiCase.h"
#include "platform/Bytes.h"
#include "platform/Exceptions.h"

namespace marrowby {

namespace {

// The text before the first delimiter (all of text when there is none); text keeps the rest.
std::string_view Fetch(std::string_view& text, char delimiter) {
  const std::size_t at = text.find(delimiter);
  const std::string_view first = text.substr(0, at);
  // With no delimiter the rest becomes empty, so a further Fetch gives empty text, which
  // ReadInteger rejects.
  text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  return first;
}

void Spend(std::size_t& budget, std::size_t line_size) {
  const std::size_t cost = line_size + kHeadLineEndCost;
  // The check comes before the subtraction, so budget never wraps. For example, with a budget of
  // 10, a 9-byte line costs 11 and throws.
  if (cost > budget) throw EIdReadLnMaxLineLengthExceeded(messages::kMaxLineLengthExceeded);
  budget -= cost;
}

}  // namespace

int StatusCode(std::string_view status_line) {
  std::string_view rest = status_line;
  // This drops the protocol word. For example, "HTTP/1.1 200 OK" leaves "200 OK", and 200 is read.
  Fetch(rest, ' ');
  rest = Trimmed(rest);
  const auto code = ReadInteger(Fetch(rest, ' '));
  if (!code || *code < INT_MIN || *code > INT_MAX) return -1;
  return static_cast<int>(*code);
}

ReplyHead ReadHead(ReplyInput& input, std::size_t& budget) {
  ReplyHead head;
  head.status_line = input.ReadLine();
  Spend(budget, head.status_line.size());
  head.status_code = StatusCode(head.status_line);
  for (;;) {
    std::string line;
    // Before any header line, a close propagates and fails the head. After one, it just ends the
    // head.
    if (head.fields.Count() == 0) {
      line = input.ReadLine();
    } else {
      try {
        line = input.ReadLine();
      } catch (const EIdConnClosedGracefully&) {
        break;
      }
    }
    // The empty line that ends the head is charged too, at two bytes.
    Spend(budget, line.size());
    if (line.empty()) break;
    head.fields.Add(line);
  }
  return head;
}

void TakeUpHead(const HeaderFields& fields) {
  const std::string range = fields.Value("Content-Range");
  if (range.empty()) return;
  std::string_view rest = range;
  // This drops the unit word. For example, "bytes 0-99/200" gives "0" and "99", and the total
  // after "/" is never checked.
  Fetch(rest, ' ');
  const std::string_view start = Fetch(rest, '-');
  const std::string_view end = Fetch(rest, '/');
  for (const std::string_view position : {start, end}) {
    if (!ReadInteger(position)) throw EConvertError(InvalidIntegerMessage(std::string(position)));
  }
}

bool AsksKeepAlive(const HeaderFields& fields) {
  std::string value = fields.Value("Connection");
  // Proxy-Connection is consulted only when Connection is missing or empty.
  if (value.empty()) value = fields.Value("Proxy-Connection");
  return EqualsIgnoringCase(value, "keep-alive");
}

}  // namespace marrowby
