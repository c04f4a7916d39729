// The cookies that replies set, kept for the run and sent back on later posts.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/HeaderFields.h"

namespace marrowby {

class CookieStore {
 public:
  using Clock = std::chrono::system_clock;

  // Stores every Set-cookie value, then every Set-cookie2 value, of one reply head. post_host is
  // the host of the post address as written there. Throws EConvertError for a Set-cookie2 Port
  // list holding an item that is not a whole number.
  void StoreFromHead(const HeaderFields& head, std::string_view post_host, Clock::time_point now);

  // Deletes expired cookies, then returns the Cookie header value for a request to host and path;
  // empty when no cookie is selected (the request then carries no Cookie line).
  std::string CookieTextFor(std::string_view host, std::string_view path, Clock::time_point now);

 private:
  struct Cookie {
    std::string name, value, path, domain;
    bool has_expiry = false;
    Clock::time_point expires{};
    bool secure = false;
    int version = 0;
    std::vector<int> ports;
  };
  struct Domain {
    std::string name;
    std::vector<Cookie> cookies;
  };
  std::vector<Domain> domains_;
};

}  // namespace marrowby
