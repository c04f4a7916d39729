// The HTTP client component: posts a form body as one HTTP/1.0 request and returns the body of a
// successful reply. It keeps, between posts, the cookie store, the Basic authenticators, the path
// of the last post and at most one open connection.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "delivery/FormBody.h"

namespace marrowby {

struct TimeLimits {
  // Connecting gives up after this with the socket error 10060.
  std::chrono::milliseconds connect{30000};
  // A wait for reply data gives up after this with EIdReadTimeout "Read Timeout", and so does
  // a reply whose heads are not all in this long after the request has been sent.
  std::chrono::milliseconds read{60000};
  // Each wait while the body of a refused reply is read.
  std::chrono::milliseconds error_body{2000};
};

class IdHTTP {
 public:
  IdHTTP();
  ~IdHTTP();  // closes a connection left open
  IdHTTP(const IdHTTP&) = delete;
  IdHTTP& operator=(const IdHTTP&) = delete;

  // Posts body to url; returns the reply body byte for byte, or throws one of the failure kinds
  // of platform/Exceptions.h.
  std::string PostFormBody(const std::string& url, FormBody& body);

  void SetTimeLimits(const TimeLimits& limits);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marrowby
