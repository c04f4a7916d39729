// Reading the reply to a post: interim heads, cookies of every head, the verdict and the body of
// a success. Every other reply ends in EIdHTTPProtocolException after its body has been read under
// the error-body wait limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "delivery/ByteSource.h"
#include "delivery/CookieStore.h"
#include "delivery/ReplyHead.h"
#include "delivery/ReplyInput.h"
#include "platform/Limits.h"

namespace marrowby {

// The Basic authenticators a run has gained from 401 and 407 replies. They never get
// credentials.
struct Authenticators {
  bool origin_basic = false;
  bool proxy_basic = false;
};

// Authentication attempts allowed per post.
inline constexpr int kAuthRetries = 3;

struct ReplyContext {
  CookieStore& cookies;
  std::string post_host;  // the host of the post address, as written there
  Authenticators& authenticators;
  // Taken from here: the line limit, the head budget, the head deadline (read: all heads of the
  // reply must have arrived within it, else EIdReadTimeout), the error-body wait and the body
  // capacity. The wait for each piece of data is the source's own.
  Limits limits;
};

class ReplyReader {
 public:
  ReplyReader(ByteSource& source, ReplyContext context);

  // Reads the reply; returns the body of a success byte for byte, or throws.
  std::string Read();

  // After Read has returned or thrown: the connection is still open and the last head read asked
  // to keep it.
  bool KeepConnection() const noexcept { return keep_alive_asked_ && !input_.Closed(); }

 private:
  std::string Verdict(const ReplyHead& head);
  [[noreturn]] void Refuse(const ReplyHead& head);

  ReplyInput input_;
  ReplyContext context_;
  bool keep_alive_asked_ = false;
  int origin_attempts_ = 0;
  int proxy_attempts_ = 0;
};

}  // namespace marrowby
