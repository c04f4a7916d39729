#include "delivery/ReplyReader.h"

#include <string_view>
#include <utility>
#include <vector>

#include "delivery/ReplyBody.h"
#include "platform/AsciiCase.h"
#include "platform/Deadline.h"
#include "platform/Exceptions.h"

namespace marrowby {

namespace {

// The first challenge whose first word names a known scheme selects it; Basic is the only one.
bool OffersBasic(const std::vector<std::string>& challenges) {
  for (const std::string& challenge : challenges) {
    const std::string_view scheme = std::string_view(challenge).substr(0, challenge.find(' '));
    if (EqualsIgnoringCase(scheme, "Basic")) return true;
  }
  return false;
}

// One authentication attempt: with no credentials to give, it fails, but a Basic authenticator
// it creates stays for the run.
void Authenticate(const std::vector<std::string>& challenges, int& attempts, bool& basic) {
  if (attempts >= kAuthRetries) return;
  ++attempts;
  if (!basic && OffersBasic(challenges)) basic = true;
}

// Restores a wait limit when it leaves scope.
class WaitLimitScope {
 public:
  WaitLimitScope(ByteSource& source, std::chrono::milliseconds limit)
      : source_(source), previous_(source.SetWaitLimit(limit)) {}
  ~WaitLimitScope() { source_.SetWaitLimit(previous_); }
  WaitLimitScope(const WaitLimitScope&) = delete;
  WaitLimitScope& operator=(const WaitLimitScope&) = delete;

 private:
  ByteSource& source_;
  std::chrono::milliseconds previous_;
};

}  // namespace

ReplyReader::ReplyReader(ByteSource& source, ReplyContext context)
    : input_(source, context.limits.line_length), context_(std::move(context)) {}

std::string ReplyReader::Read() {
  std::size_t budget = context_.limits.head_budget;
  input_.Source().SetDeadline(DeadlineAfter(context_.limits.read));
  for (;;) {
    ReplyHead head = ReadHead(input_, budget);
    keep_alive_asked_ = AsksKeepAlive(head.fields);
    TakeUpHead(head.fields);
    context_.cookies.StoreFromHead(head.fields, context_.post_host, CookieStore::Clock::now());
    if (head.status_code != 100) {
      // Bodies are bounded by their waits and their capacity only.
      input_.Source().SetDeadline(std::chrono::steady_clock::time_point::max());
      return Verdict(head);
    }
  }
}

std::string ReplyReader::Verdict(const ReplyHead& head) {
  const int code = head.status_code;
  const int kind = code / 100;
  if (!head.fields.Value("Location").empty() || (kind == 3 && code != 304)) Refuse(head);
  if (kind == 2) {
    // The head was cut short by the peer's close: there is no body to read.
    if (input_.Closed()) throw EIdException(messages::kUndefinedSituation);
    std::string body;
    if (code == 204) return body;
    if (ReadBody(input_, head.fields, body, context_.limits.body_capacity) ==
        BodyEnd::kOverCapacity) {
      throw EInvalidOperation(messages::kTextExceedsCapacity);
    }
    return body;
  }
  if (code == 401) {
    Authenticate(head.fields.Values("WWW-Authenticate"), origin_attempts_,
                 context_.authenticators.origin_basic);
  } else if (code == 407) {
    Authenticate(head.fields.Values("Proxy-Authenticate"), proxy_attempts_,
                 context_.authenticators.proxy_basic);
  }
  Refuse(head);
}

void ReplyReader::Refuse(const ReplyHead& head) {
  std::string body;
  {
    WaitLimitScope scope(input_.Source(), context_.limits.error_body_wait);
    // A body past capacity is cut there: it is never shown.
    ReadBody(input_, head.fields, body, context_.limits.body_capacity);
  }
  throw EIdHTTPProtocolException(head.status_line, head.status_code, std::move(body));
}

}  // namespace marrowby
