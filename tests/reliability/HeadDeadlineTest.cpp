// The deadline for the whole reply head, through a source that hands out one byte per receive
// and lets one second of its own clock pass for each: a head trickled in ends at the deadline,
// interim heads share it, and bodies are not bound by it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>

#include "delivery/ByteSource.h"
#include "delivery/CookieStore.h"
#include "delivery/ReplyReader.h"
#include "platform/Exceptions.h"

namespace marrowby {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

class TrickleSource : public ByteSource {
 public:
  explicit TrickleSource(std::string bytes) : bytes_(std::move(bytes)) {}

  std::size_t Receive(char* buf, std::size_t /*max*/) override {
    if (now_ >= deadline_) throw EIdReadTimeout(messages::kReadTimeout);
    if (seconds(1) > wait_) throw EIdReadTimeout(messages::kReadTimeout);
    if (position_ == bytes_.size()) return 0;
    now_ += seconds(1);
    buf[0] = bytes_[position_++];
    return 1;
  }
  milliseconds SetWaitLimit(milliseconds limit) override { return std::exchange(wait_, limit); }
  void SetDeadline(Clock::time_point deadline) override { deadline_ = deadline; }

  Clock::time_point now_ = Clock::now();
  Clock::time_point deadline_ = Clock::time_point::max();
  milliseconds wait_{60000};
  std::size_t position_ = 0;

 private:
  std::string bytes_;
};

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct Case {
  const char* name;
  std::string reply;
  const char* outcome;  // the body, or the failure kind
};

TEST(HeadDeadline, WholeHeadMustArriveInTime) {
  const std::string body(200, 'b');
  const Case cases[] = {
      {"head without end", "HTTP/1.1 200 OK\r\n" + Repeat("X-Slow: a\r\n", 100), "EIdReadTimeout"},
      {"interim heads, each in time",
       Repeat("HTTP/1.1 100 Continue\r\n\r\n", 4) +
           "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
       "EIdReadTimeout"},
      {"slow body after a quick head", "HTTP/1.1 200 OK\r\nContent-Length: 200\r\n\r\n" + body,
       "body"},
      {"slow error body after a quick head",
       "HTTP/1.1 404 Not Found\r\nContent-Length: 200\r\n\r\n" + body, "EIdHTTPProtocolException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrickleSource source(c.reply);
    CookieStore cookies;
    Authenticators authenticators;
    ReplyReader reader(source, ReplyContext{.cookies = cookies,
                                            .post_host = "127.0.0.1",
                                            .authenticators = authenticators,
                                            .limits = {.read = seconds(60),
                                                       .error_body_wait = milliseconds(2000),
                                                       .body_capacity = 1000}});
    std::string outcome;
    try {
      outcome = reader.Read() == body ? "body" : "other body";
    } catch (const Exception& e) {
      outcome = e.ClassName();
      if (outcome == "EIdReadTimeout") {
        EXPECT_EQ(e.Message(), "Read Timeout");
        // Every byte of the head that came in time was taken, none after.
        EXPECT_GE(source.position_, 60u);
        EXPECT_LE(source.position_, 61u);
      }
    }
    EXPECT_EQ(outcome, c.outcome);
    if (outcome != "EIdReadTimeout") {
      EXPECT_EQ(source.deadline_, Clock::time_point::max());
    }
  }
}

}  // namespace
}  // namespace marrowby
