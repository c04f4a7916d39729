// The HTTP client component: posts a form body as one HTTP/1.0 request and returns the body of a
// successful reply. It keeps, between posts, the cookie store, the Basic authenticators, the path
// of the last post and at most one open connection, over TLS for an https address.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "delivery/FormBody.h"
#include "platform/Limits.h"

namespace marrowby {

class IdHTTP {
 public:
  IdHTTP();
  ~IdHTTP();  // closes a connection left open
  IdHTTP(const IdHTTP&) = delete;
  IdHTTP& operator=(const IdHTTP&) = delete;

  // Posts body to url; returns the reply body byte for byte, or throws one of the failure kinds
  // of platform/Exceptions.h.
  std::string PostFormBody(const std::string& url, FormBody& body);

  // The shipped limits hold until this replaces them.
  void SetLimits(const Limits& limits);

  // What https posts trust, as HTTPS_CA gives it: empty refuses https addresses (the default);
  // "system" or the full path of the authorities' PEM file or hashed folder allows them.
  void SetHttpsTrust(std::string trust);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marrowby
