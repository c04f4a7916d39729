// Reading replies from a scripted byte source. Every reply case runs in one piece, one byte at a
// time, and split once at every offset, and must come out the same each time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "delivery/ByteSource.h"
#include "delivery/CookieStore.h"
#include "delivery/ReplyBody.h"
#include "delivery/ReplyHead.h"
#include "delivery/ReplyReader.h"
#include "platform/Exceptions.h"

namespace marrowby {
namespace {

using std::chrono::milliseconds;

// How the input ends once every byte has been handed out.
enum class End { kClose, kTimeout, kReset, kAbort };

// Hands the input out in pieces cut at the given offsets, then ends as told.
class PieceSource : public ByteSource {
 public:
  // Appends the input's length as a final cut, so the cut list always ends at the end of the input
  // and Receive's scan for the next cut always stops inside the vector while bytes remain. An
  // empty cut list therefore hands the input out as one piece, limited only by each call's max.
  PieceSource(std::string bytes, std::vector<std::size_t> cuts, End end)
      : bytes_(std::move(bytes)), cuts_(std::move(cuts)), end_(end) {
    cuts_.push_back(bytes_.size());
  }

  // Records the wait limit in force, then either ends as told once every byte is out, or returns
  // the bytes up to the next cut, capped at max. With a 10-byte input and cuts {4}, cuts_ becomes
  // {4, 10}, so calls with max 1000 return 4 bytes, then 6, then the ending. With max 3 the first
  // piece comes as 3 and then 1, because the cut still holds.
  std::size_t Receive(char* buf, std::size_t max) override {
    waits.push_back(wait_);
    // Once the input is used up, every later call repeats the same ending: a close keeps returning
    // 0, and the other endings throw again.
    if (position_ == bytes_.size()) {
      switch (end_) {
        case End::kClose:
          return 0;
        case End::kTimeout:
          throw EIdReadTimeout(messages::kReadTimeout);
        case End::kReset:
          throw EIdSocketError(10054);
        case End::kAbort:
          throw EIdSocketError(10053);
      }
    }
    while (cuts_[next_] <= position_) ++next_;
    // n is never zero here, since the cut found lies strictly beyond position_.
    const std::size_t n = std::min(max, cuts_[next_] - position_);
    std::copy_n(bytes_.data() + position_, n, buf);
    position_ += n;
    return n;
  }

  // Hands back the previous limit, which lets the reader restore it after a temporary change.
  milliseconds SetWaitLimit(milliseconds limit) override { return std::exchange(wait_, limit); }

  // Public so a test can check which limit is left in place after a read; a fresh source starts at
  // 60000 ms.
  milliseconds wait_{60000};
  // Filled before the source ends, so even the call that returns 0 or throws is recorded.
  std::vector<milliseconds> waits;  // the wait limit of every receive

 private:
  std::string bytes_;
  std::vector<std::size_t> cuts_;
  std::size_t next_ = 0;
  std::size_t position_ = 0;
  End end_;
};

// One reading's result, flattened so cases compare with a single equality; the defaulted operator
// compares all six fields, so a success must also match keep and carry empty failure fields.
struct Outcome {
  std::string body;
  std::string kind;  // failure kind; empty for a success
  std::string message;
  int reply_code = 0;
  std::string error_body;
  bool keep = false;

  // Copies the outcome with keep set, for cases where the reader must report the connection as
  // kept.
  Outcome Keep() const {
    Outcome o = *this;
    o.keep = true;
    return o;
  }
  bool operator==(const Outcome&) const = default;
};

// Found by googletest through argument-dependent lookup, so a failed comparison prints a success
// as its body and keep, and a failure as kind, message, code, error body and keep.
void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.kind.empty()) {
    *os << "body \"" << ::testing::PrintToString(o.body) << "\" keep " << o.keep;
  } else {
    *os << o.kind << " " << ::testing::PrintToString(o.message) << " code " << o.reply_code
        << " error body " << ::testing::PrintToString(o.error_body) << " keep " << o.keep;
  }
}

// A success: empty kind, zero code, no error body.
Outcome Body(std::string body) {
  return {std::move(body), {}, {}, 0, {}, false};
}
// A failure other than a protocol refusal, which carries no reply code or error body, so those
// stay 0 and empty.
Outcome Fails(std::string kind, std::string message) {
  return {{}, std::move(kind), std::move(message), 0, {}, false};
}
// A protocol refusal whose message is the status line as sent; the error body defaults to empty.
Outcome Refused(std::string status_line, int code, std::string error_body = {}) {
  return {{},   "EIdHTTPProtocolException", std::move(status_line),
          code, std::move(error_body),      false};
}

// Keeps the cookie store and authenticators outside each reading, so a test can inspect what the
// reply left in them; capacity becomes the reader's body capacity.
struct Reading {
  std::size_t capacity = 1000;
  Authenticators authenticators;
  CookieStore cookies;

  Outcome operator()(const std::string& input, std::vector<std::size_t> cuts, End end) {
    PieceSource source(input, std::move(cuts), end);
    ReplyReader reader(source, ReplyContext{.cookies = cookies,
                                            .post_host = "127.0.0.1",
                                            .authenticators = authenticators,
                                            .limits = {.error_body_wait = milliseconds(2000),
                                                       .body_capacity = capacity}});
    Outcome outcome;
    try {
      outcome.body = reader.Read();
    } catch (const EIdHTTPProtocolException& e) {
      outcome.kind = e.ClassName();
      outcome.message = e.Message();
      outcome.reply_code = e.ReplyCode();
      outcome.error_body = e.ErrorBody();
    } catch (const Exception& e) {
      outcome.kind = e.ClassName();
      outcome.message = e.Message();
    }
    // Read after success and failure alike, so a refused reply can still report a kept connection,
    // as the 404 keep-alive case expects.
    outcome.keep = reader.KeepConnection();
    return outcome;
  }
};

// Runs input whole, a byte at a time and split once at every offset (every 97th offset, and
// those near the line limit, for long inputs); each run must give expected.
void ExpectEverySplit(const std::string& input, End end, const Outcome& expected,
                      std::size_t capacity = 1000) {
  // The first split has no cuts, so the input goes out whole.
  std::vector<std::vector<std::size_t>> splits{{}};
  std::vector<std::size_t> every_byte;
  // Cuts at every offset from 1 to size minus 1 give one byte per receive; an empty or one-byte
  // input yields an empty list here.
  for (std::size_t i = 1; i < input.size(); ++i) every_byte.push_back(i);
  splits.push_back(every_byte);
  for (std::size_t i = 1; i < input.size(); ++i) {
    // True for offsets strictly within 40 bytes on either side of Limits{}.line_length, where a
    // line that straddles a piece boundary is most likely to be counted wrongly against the limit.
    const bool near_limit = i + 40 > Limits{}.line_length && i < Limits{}.line_length + 40;
    // Inputs of at most 4096 bytes get a single cut at every offset; longer ones only at multiples
    // of 97 and near the line limit, while the byte-at-a-time run still covers them fully.
    if (input.size() <= 4096 || i % 97 == 0 || near_limit) splits.push_back({i});
  }
  for (const auto& cuts : splits) {
    // A fresh Reading for each run, so cookies and authenticators from one split never carry into
    // the next.
    Reading run;
    run.capacity = capacity;
    const Outcome got = run(input, cuts, end);
    // Stops this case at its first mismatch and names the number of cuts, and the offset when
    // there is only one.
    ASSERT_EQ(got, expected) << "cuts: " << cuts.size()
                             << (cuts.size() == 1 ? " at " + std::to_string(cuts[0]) : "");
  }
}

// Only a status line with no end of head; cases append their own headers. kChunked is a complete
// head.
const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// One named reply case: the bytes, how the source ends after them, and the outcome every split
// must give.
struct Case {
  const char* name;
  std::string input;
  End end;
  Outcome expected;
};

TEST(ReplyReader, SuccessBodies) {
  // Built with an explicit length of 7, so the leading NUL is kept; it also holds bytes 128 and
  // up, and a CR LF inside the body.
  const std::string binary("\0\x80\xff\r\n\x01z", 7);
  // Delimited bodies that end in a timeout show the reader stops at the body's end without asking
  // for more, leaving any extra bytes unread. A close before a declared length is reached returns
  // the bytes received so far.
  const std::vector<Case> cases = {
      {"length", kOk + "Content-Length: 5\r\n\r\nhello", End::kClose, Body("hello")},
      {"bare LF lines", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", End::kClose, Body("hello")},
      {"no reason phrase", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", End::kClose, Body("ok")},
      {"204 with bytes after", "HTTP/1.1 204 No Content\r\n\r\njunk", End::kTimeout, Body("")},
      {"length 0 with bytes after", kOk + "Content-Length: 0\r\n\r\nextra", End::kTimeout,
       Body("")},
      {"length 10, close after 4", kOk + "Content-Length: 10\r\n\r\nabcd", End::kClose,
       Body("abcd")},
      {"length 10^15, close after 3", kOk + "Content-Length: 1000000000000000\r\n\r\nabc",
       End::kClose, Body("abc")},
      {"length beyond 64 bits reads to close",
       kOk + "Content-Length: 99999999999999999999\r\n\r\nab", End::kClose, Body("ab")},
      {"length continued on next line", kOk + "Content-Length:\r\n 3\r\n\r\nabcdef", End::kTimeout,
       Body("abc")},
      {"chunked", kChunked + "5\r\nhello\r\n0\r\n\r\n", End::kTimeout, Body("hello")},
      {"chunk extension", kChunked + "5;name=value\r\nhello\r\n0\r\n\r\n", End::kTimeout,
       Body("hello")},
      {"chunk size then blank", kChunked + "5 \r\nhello\r\n0\r\n\r\n", End::kTimeout,
       Body("hello")},
      {"capital C", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       End::kTimeout, Body("hello")},
      {"hex sizes, several chunks", kChunked + "3\r\nabc\r\nA\r\n0123456789\r\n0\r\n\r\n",
       End::kTimeout, Body("abc0123456789")},
      {"trailer line read, rest left", kChunked + "2\r\nab\r\n0\r\nX-T: 1\r\n\r\n", End::kTimeout,
       Body("ab")},
      {"size 80000000 ends the chunks", kChunked + "80000000\r\nxyz\r\n", End::kTimeout, Body("")},
      {"malformed size ends the chunks", kChunked + "2\r\nab\r\nzz\r\n\r\n", End::kTimeout,
       Body("ab")},
      {"close inside the last line", kChunked + "2\r\nab\r\n0\r\n\r", End::kClose, Body("ab")},
      {"length wins over chunked",
       kOk + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", End::kTimeout,
       Body("abc")},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it\r\nuntil the close", End::kClose,
       Body("all of it\r\nuntil the close")},
      {"negative length reads to close", kOk + "Content-Length: -1\r\n\r\nxyz", End::kClose,
       Body("xyz")},
      {"non-numeric length reads to close", kOk + "Content-Length: ten\r\n\r\nxyz", End::kClose,
       Body("xyz")},
      {"bytes 0 and 128+ unchanged", kOk + "Content-Length: 7\r\n\r\n" + binary, End::kClose,
       Body(binary)},
      {"interim 100 then 200",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\nX: 1\r\n\r\n" + kOk +
           "Content-Length: 2\r\n\r\nok",
       End::kClose, Body("ok")},
      {"empty Location is no redirect", kOk + "Location: \r\nContent-Length: 1\r\n\r\nx",
       End::kClose, Body("x")},
      {"valid Content-Range", kOk + "Content-Range: bytes 0-1/2\r\nContent-Length: 1\r\n\r\nx",
       End::kClose, Body("x")},
      {"Expires of any form",
       kOk + "Expires: -1\r\nExpires: 0\r\nExpires: 86400\r\n"
             "Expires: Sun, 06 Nov 1994 08:49:37 GMT\r\nSet-Cookie: a=1; expires=junk\r\n\r\nx",
       End::kClose, Body("x")},
      {"keep-alive asked", kOk + "Connection: Keep-Alive\r\nContent-Length: 1\r\n\r\nx",
       End::kClose, Body("x").Keep()},
      {"proxy keep-alive", kOk + "Proxy-Connection:  keep-alive \r\nContent-Length: 1\r\n\r\nx",
       End::kClose, Body("x").Keep()},
      {"Connection decides before Proxy-Connection",
       kOk + "Connection: close\r\nProxy-Connection: keep-alive\r\nContent-Length: 1\r\n\r\nx",
       End::kClose, Body("x")},
      {"keep-alive on a closed connection", kOk + "Connection: keep-alive\r\n\r\nuntil close",
       End::kClose, Body("until close")},
      {"16383 bytes and CR LF",
       kOk + "X: " + std::string(16380, 'a') + "\r\nContent-Length: 1\r\n\r\nx", End::kClose,
       Body("x")},
      {"16384 bytes and bare LF",
       kOk + "X: " + std::string(16381, 'a') + "\nContent-Length: 1\r\n\r\nx", End::kClose,
       Body("x")},
  };
  // Each case runs through every split, and SCOPED_TRACE names the case in any failure report.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEverySplit(c.input, c.end, c.expected);
  }
}

// Cut-off heads fail differently by status and by where the cut falls, and refused replies become
// protocol exceptions carrying any partial line or body as the error body.
TEST(ReplyReader, Failures) {
  const char* kClosed = "EIdConnClosedGracefully";
  // Expected messages come from the same message table the reader uses, so the text itself is not
  // fixed here.
  const std::string closed = messages::kConnClosedGracefully;
  const std::string too_long = messages::kMaxLineLengthExceeded;
  const std::string k404 = "HTTP/1.1 404 Not Found";
  // Cases ending with a reset or abort while bytes are still undelivered show the reader's result
  // once the source ends; the abort case with a partial line expects the same result as a close.
  const std::vector<Case> cases = {
      {"nothing", "", End::kClose, Fails(kClosed, closed)},
      {"part of the status line", "HTTP/1.1 20", End::kClose, Fails(kClosed, closed)},
      {"status line only", kOk, End::kClose, Fails(kClosed, closed)},
      {"2xx cut after a header line", kOk + "Content-Length: 5\r\n", End::kClose,
       Fails("EIdException", messages::kUndefinedSituation)},
      {"2xx cut inside the first header line", kOk + "Content-Le", End::kClose,
       Fails("EIdException", messages::kUndefinedSituation)},
      {"204 cut short", "HTTP/1.1 204 No Content\r\nX: 1\r\n", End::kClose,
       Fails("EIdException", messages::kUndefinedSituation)},
      {"refused chunked, cut at a line end", k404 + "\r\nTransfer-Encoding: chunked\r\n",
       End::kClose, Fails("EIdNotConnected", messages::kNotConnected)},
      {"refused chunked, cut inside a line", k404 + "\r\nTransfer-Encoding: chunked\r\nX-A",
       End::kClose, Fails(kClosed, closed)},
      {"refused, cut short otherwise", k404 + "\r\nX: 1\r\n", End::kClose, Refused(k404, 404)},
      {"refused, cut inside a line", k404 + "\r\nX: 1\r\nY", End::kClose, Refused(k404, 404, "Y")},
      {"404 with a body", k404 + "\r\nContent-Length: 4\r\n\r\nlost", End::kTimeout,
       Refused(k404, 404, "lost")},
      {"404 chunked body", k404 + "\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       End::kTimeout, Refused(k404, 404, "abc")},
      {"404 until close", k404 + "\r\n\r\nto the end", End::kClose,
       Refused(k404, 404, "to the end")},
      {"404 length 0", k404 + "\r\nContent-Length: 0\r\n\r\nmore", End::kTimeout,
       Refused(k404, 404)},
      {"404 keeps the connection", k404 + "\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n",
       End::kTimeout, Refused(k404, 404).Keep()},
      {"302 with Location", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
       End::kTimeout, Refused("HTTP/1.1 302 Found", 302)},
      {"201 with Location", "HTTP/1.1 201 Created\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n",
       End::kTimeout, Refused("HTTP/1.1 201 Created", 201)},
      {"300 without Location", "HTTP/1.1 300 Choices\r\nContent-Length: 0\r\n\r\n", End::kTimeout,
       Refused("HTTP/1.1 300 Choices", 300)},
      {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", End::kClose,
       Refused("HTTP/1.1 304 Not Modified", 304)},
      {"101", "HTTP/1.1 101 Switching\r\nContent-Length: 0\r\n\r\n", End::kTimeout,
       Refused("HTTP/1.1 101 Switching", 101)},
      {"500", "HTTP/1.0 500 Oops\r\nContent-Length: 0\r\n\r\n", End::kTimeout,
       Refused("HTTP/1.0 500 Oops", 500)},
      {"single word", "Hello\r\nContent-Length: 0\r\n\r\n", End::kTimeout, Refused("Hello", -1)},
      {"no number in second place", "HTTP/1.1 OK 200\r\n\r\n", End::kClose,
       Refused("HTTP/1.1 OK 200", -1)},
      {"401 Basic",
       "HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=x\r\nContent-Length: 0\r\n\r\n",
       End::kTimeout, Refused("HTTP/1.1 401 No", 401)},
      {"407", "HTTP/1.1 407 Proxy\r\nContent-Length: 0\r\n\r\n", End::kTimeout,
       Refused("HTTP/1.1 407 Proxy", 407)},
      {"close inside a chunk", kChunked + "5\r\nhel", End::kClose, Fails(kClosed, closed)},
      {"close before the last line", kChunked + "5\r\nhello\r\n0\r\n", End::kClose,
       Fails(kClosed, closed)},
      {"close inside a chunk-size line", kChunked + "5\r\nhello\r\n1", End::kClose,
       Fails(kClosed, closed)},
      {"error body closed inside a chunk", k404 + "\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nab",
       End::kClose, Fails(kClosed, closed)},
      {"status line 16385 bytes", "HTTP/1.1 200 " + std::string(16372, 'x') + "\r\n\r\n",
       End::kClose, Fails("EIdReadLnMaxLineLengthExceeded", too_long)},
      {"16384 bytes and CR LF", kOk + "X: " + std::string(16381, 'a') + "\r\n\r\n", End::kClose,
       Fails("EIdReadLnMaxLineLengthExceeded", too_long)},
      {"16385 bytes without LF fail early", kOk + std::string(16385, 'a'), End::kTimeout,
       Fails("EIdReadLnMaxLineLengthExceeded", too_long)},
      {"long chunk-size line", kChunked + std::string(16385, '0') + "\r\n", End::kClose,
       Fails("EIdReadLnMaxLineLengthExceeded", too_long)},
      {"Content-Range start", kOk + "Content-Range: bytes x-4/5\r\n\r\n", End::kClose,
       Fails("EConvertError", "'x' is not a valid integer value")},
      {"Content-Range end, on a 404", k404 + "\r\nContent-Range: bytes 0-/5\r\n\r\n", End::kClose,
       Fails("EConvertError", "'' is not a valid integer value")},
      {"Content-Range on an interim head",
       "HTTP/1.1 100 Continue\r\nContent-Range: bytes 1-2x/3\r\n\r\n" + kOk + "\r\n", End::kClose,
       Fails("EConvertError", "'2x' is not a valid integer value")},
      {"interim head cut short", "HTTP/1.1 100 Continue\r\nX: 1\r\n", End::kClose,
       Fails("EIdNotConnected", messages::kNotConnected)},
      {"no data in time", kOk, End::kTimeout, Fails("EIdReadTimeout", messages::kReadTimeout)},
      {"no error body in time", k404 + "\r\n\r\npart", End::kTimeout,
       Fails("EIdReadTimeout", messages::kReadTimeout)},
      {"reset", kOk + "Content-Length: 10\r\n\r\nab", End::kReset,
       Fails("EIdSocketError", "Socket Error # 10054\r\nConnection reset by peer.")},
      {"abort with nothing waiting", kOk, End::kAbort,
       Fails("EIdSocketError", "Socket Error # 10053\r\nSoftware caused connection abort.")},
      {"abort with data waiting counts as a close", kOk + "X: 1", End::kAbort,
       Fails("EIdException", messages::kUndefinedSituation)},
  };
  // Every failure case also runs through all splits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectEverySplit(c.input, c.end, c.expected);
  }
}

// With capacity 10, a body of exactly 10 bytes succeeds and an 11th byte fails, whether the size
// comes from a length, from chunks or from reading to close; an error body is instead cut to
// capacity.
TEST(ReplyReader, BodiesStopAtCapacity) {
  const std::string ten = "0123456789";
  const std::string k404 = "HTTP/1.1 404 Not Found";
  // Capacity failures are EInvalidOperation with the capacity message, whatever length the head
  // declared.
  const Outcome over = Fails("EInvalidOperation", messages::kTextExceedsCapacity);
  const std::vector<Case> cases = {
      {"length at capacity", kOk + "Content-Length: 10\r\n\r\n" + ten, End::kClose, Body(ten)},
      {"length past capacity", kOk + "Content-Length: 11\r\n\r\n" + ten + "x", End::kTimeout, over},
      {"huge length, body past capacity",
       kOk + "Content-Length: 1000000000000000\r\n\r\n" + ten + "x", End::kTimeout, over},
      {"chunks at capacity", kChunked + "6\r\n012345\r\n4\r\n6789\r\n0\r\n\r\n", End::kClose,
       Body(ten)},
      {"chunks past capacity", kChunked + "6\r\n012345\r\n5\r\n6789x\r\n0\r\n\r\n", End::kTimeout,
       over},
      {"to close at capacity", "HTTP/1.0 200 OK\r\n\r\n" + ten, End::kClose, Body(ten)},
      {"to close past capacity", "HTTP/1.0 200 OK\r\n\r\n" + ten + "x", End::kTimeout, over},
      {"error body cut", k404 + "\r\n\r\n" + ten + "cut off", End::kTimeout,
       Refused(k404, 404, ten)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capacity passed in is ten.size(), that is 10.
    ExpectEverySplit(c.input, c.end, c.expected, ten.size());
  }
}

// Neither input ever ends its last head: one repeats interim 100 heads, the other is a single head
// of filler lines. Both pass head_budget and must fail with the line-length error instead of
// waiting for more.
TEST(ReplyReader, HeadsWithoutEndFail) {
  std::string interim;
  while (interim.size() < Limits{}.head_budget) interim += "HTTP/1.1 100 Continue\r\n\r\n";
  std::string lines = kOk;
  while (lines.size() < Limits{}.head_budget) lines += "X-Filler: 0123456789\r\n";
  // Run whole, with a timeout ending, so reading past the budget would surface as a timeout rather
  // than the expected failure.
  for (const std::string& input : {interim, lines}) {
    Reading run;
    EXPECT_EQ(run(input, {}, End::kTimeout),
              Fails("EIdReadLnMaxLineLengthExceeded", messages::kMaxLineLengthExceeded));
  }
}

// The heads of a reply are charged their bytes, two for every line end, however short their lines
// are: a head of many short lines well inside the budget is read, one byte past it fails.
TEST(ReplyReader, HeadBudgetCountsBytes) {
  // 36 bytes: 17 for the status line and 19 for the length line, counted in every head below.
  const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
  // The 7 subtracted covers "Y: " and the two CR LF pairs. For 0 lines and 50 bytes: 50 - 36 - 7 =
  // 7 y's, giving 36 + 3 + 7 + 4 = 50.
  const auto head_of = [&](std::size_t lines, std::size_t bytes) {
    std::string head = start;
    for (std::size_t i = 0; i < lines; ++i) head += "X-a: b\r\n";  // six bytes and the line end
    // One more line "Y: yyy...", then the empty line, to make the head exactly bytes long.
    head += "Y: " + std::string(bytes - head.size() - 7, 'y') + "\r\n\r\n";
    return head + "hi";
  };
  const std::size_t budget = Limits{}.head_budget;
  // Filler fills all but roughly 4096 bytes of the budget, so the padded Y line takes up the rest.
  const std::size_t many = (budget - 4096) / 8;  // the last line stays below the line limit
  // 60,000 lines of 8 bytes after the 36-byte start leave 57 y's for a 480,100-byte head. This
  // must be read, showing many short lines inside the budget pass.
  const struct {
    const char* name;
    std::string input;
    Outcome expected;
  } cases[] = {
      {"60,000 six-byte lines", head_of(60000, 60000 * 8 + 100), Body("hi")},
      {"short lines up to the budget", head_of(many, budget), Body("hi")},
      {"one byte past the budget", head_of(many, budget + 1),
       Fails("EIdReadLnMaxLineLengthExceeded", messages::kMaxLineLengthExceeded)},
  };
  // Each head runs whole with a clean close, and its "hi" body must follow only when the head
  // fits.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reading run;
    EXPECT_EQ(run(c.input, {}, End::kClose), c.expected);
  }
}

// The first receive reads the 500 head under the default 60000 ms, and the last reads its body
// under the 2000 ms error-body wait. Afterwards the source's limit must be 60000 again, for a
// close and for a timeout alike.
TEST(ReplyReader, ErrorBodyWaitsUnderItsOwnLimitThenRestoresIt) {
  for (const End end : {End::kClose, End::kTimeout}) {
    const std::string input = "HTTP/1.1 500 Oops\r\n\r\nbody";
    // Cutting at 21, the exact length of the status line and blank line, makes the body need a
    // separate receive.
    PieceSource source(input, {21}, end);  // the head alone first
    CookieStore cookies;
    Authenticators authenticators;
    ReplyReader reader(source, ReplyContext{.cookies = cookies,
                                            .post_host = "h",
                                            .authenticators = authenticators,
                                            .limits = {.error_body_wait = milliseconds(2000),
                                                       .body_capacity = 100}});
    // Both endings must still throw an EIdException, and the wait checks follow that throw.
    EXPECT_THROW(reader.Read(), EIdException);
    ASSERT_GE(source.waits.size(), 2u);
    EXPECT_EQ(source.waits.front(), milliseconds(60000));
    EXPECT_EQ(source.waits.back(), milliseconds(2000));
    EXPECT_EQ(source.wait_, milliseconds(60000));
  }
}

// Set-Cookie on the interim 100 head and on the final refused head must both be stored, even
// though the reply fails.
TEST(ReplyReader, CookiesOfEveryHeadAreStored) {
  Reading run;
  const std::string input =
      "HTTP/1.1 100 Continue\r\nSet-Cookie: early=1\r\n\r\n"
      "HTTP/1.1 404 Not Found\r\nSet-Cookie: late=2\r\nContent-Length: 0\r\n\r\n";
  EXPECT_EQ(run(input, {}, End::kTimeout).kind, "EIdHTTPProtocolException");
  // Looked up for the post host and path "/"; the expected text lists the later cookie first.
  EXPECT_EQ(run.cookies.CookieTextFor("127.0.0.1", "/", CookieStore::Clock::now()),
            "late=2; early=1");
}

// A flag is set only for a 401 whose WWW-Authenticate scheme is Basic in any letter case, even
// after another challenge, or a 407 whose Proxy-Authenticate is Basic. "Basic" inside a parameter,
// a longer word, a mismatched header or a 403 sets nothing.
TEST(ReplyReader, AuthenticatorsComeOnlyFromBasicChallenges) {
  struct Row {
    const char* reply;
    bool origin, proxy;
  } rows[] = {
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basic realm=\"a\"\r\n", true, false},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest x\r\nWWW-Authenticate: bAsIc\r\n", true, false},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Digest realm=Basic\r\n", false, false},
      {"HTTP/1.1 401 X\r\nWWW-Authenticate: Basically\r\n", false, false},
      {"HTTP/1.1 401 X\r\n", false, false},
      {"HTTP/1.1 401 X\r\nProxy-Authenticate: Basic\r\n", false, false},
      {"HTTP/1.1 407 X\r\nProxy-Authenticate: Basic realm=p\r\n", false, true},
      {"HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM\r\n", false, false},
      {"HTTP/1.1 403 X\r\nWWW-Authenticate: Basic\r\n", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reply);
    Reading run;
    // Appending a zero length ends every reply cleanly, so only the challenge differs between
    // rows.
    const Outcome got = run(std::string(row.reply) + "Content-Length: 0\r\n\r\n", {}, End::kClose);
    EXPECT_EQ(got.kind, "EIdHTTPProtocolException");
    EXPECT_EQ(run.authenticators.origin_basic, row.origin);
    EXPECT_EQ(run.authenticators.proxy_basic, row.proxy);
  }
}

// The code is the second field after a space, and further spaces or a trailing tab are allowed. A
// tab as the separator, a missing field, non-digits or a value past 2147483647 give -1; a minus
// sign is kept.
TEST(ReplyHead, StatusCode) {
  const std::pair<const char*, int> rows[] = {
      {"HTTP/1.1 200 OK", 200},
      {"HTTP/1.1 200", 200},
      {"HTTP/1.1  404 \t", 404},
      {"HTTP/1.0 999 x", 999},
      {"HTTP/1.1 -5 x", -5},
      {"Hello", -1},
      {"200", -1},
      {"", -1},
      {"HTTP/1.1 OK", -1},
      {"HTTP/1.1 20x OK", -1},
      {"HTTP/1.1 99999999999", -1},
      {"HTTP/1.1 2147483647", 2147483647},
      {"HTTP/1.1\t200 OK", -1},
  };
  for (const auto& [line, code] : rows) EXPECT_EQ(StatusCode(line), code) << line;
}

// Hex digits are read from the line's start and stop at ';' or a space. A value at or above
// 80000000 hex, including the overflowing "100000005", gives 0, as do a leading space, a trailing
// tab or CR, a sign, a leading ';' or "0x".
TEST(ReplyBody, ChunkSize) {
  const std::pair<const char*, std::uint32_t> rows[] = {
      {"5", 5},
      {"5;ext=1", 5},
      {"5 junk", 5},
      {"a", 10},
      {"A", 10},
      {"0005", 5},
      {"7fffffff", 0x7fffffffu},
      {"80000000", 0},
      {"ffffffff", 0},
      {"100000005", 0},
      {"", 0},
      {"0", 0},
      {"zz", 0},
      {"-5", 0},
      {" 5", 0},
      {"5\t", 0},
      {"5\r", 0},
      {";5", 0},
      {"0x5", 0},
  };
  // Each row reports its input line on failure.
  for (const auto& [line, size] : rows) EXPECT_EQ(ChunkSize(line), size) << line;
}

}  // namespace
}  // namespace marrowby
