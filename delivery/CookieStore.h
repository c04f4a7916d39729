// The cookies that replies set, kept for the run and sent back on later posts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "delivery/HeaderFields.h"
#include "platform/Limits.h"

namespace marrowby {

class CookieStore {
 public:
  using Clock = std::chrono::system_clock;

  // Keeps at most limits.stored_cookies cookies and sends at most limits.cookie_text bytes.
  explicit CookieStore(const Limits& limits = {}) { SetLimits(limits); }
  void SetLimits(const Limits& limits) noexcept {
    most_cookies_ = limits.stored_cookies;
    longest_text_ = limits.cookie_text;
  }

  // Stores every Set-cookie value, then every Set-cookie2 value, of one reply head. post_host is
  // the host of the post address as written there. Throws EConvertError for a Set-cookie2 Port
  // list holding an item that is not a whole number.
  void StoreFromHead(const HeaderFields& head, std::string_view post_host, Clock::time_point now);

  // Deletes expired cookies, then returns the Cookie header value for a request to host and path;
  // empty when no cookie is selected (the request then carries no Cookie line). Cookies marked
  // secure are selected only for a request that goes over https.
  std::string CookieTextFor(std::string_view host, std::string_view path, Clock::time_point now,
                            bool https = false);

 private:
  struct Cookie {
    std::string name, value, path, domain;
    bool has_expiry = false;
    Clock::time_point expires{};
    bool secure = false;
    int version = 0;
    std::vector<int> ports;
    std::uint64_t stored = 0;  // order of storing across the store; higher is newer
  };
  struct Domain {
    std::string name;
    std::deque<Cookie> cookies;  // dropping the oldest, usually the first, moves nothing
    std::unordered_map<std::string, std::size_t> by_name;  // upper-case name -> index in cookies
  };

  static Cookie Parse(std::string_view text, bool second_version, Clock::time_point now);
  void Keep(Cookie cookie, std::string_view post_host);
  void DeleteExpired(Clock::time_point now);
  void DropOldest();
  static void IndexNames(Domain& domain);

  std::vector<Domain> domains_;
  std::size_t most_cookies_ = 0;
  std::size_t longest_text_ = 0;
  std::size_t count_ = 0;
  std::uint64_t next_stored_ = 0;
};

// The moment an "Expires" date names: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT"), RFC 850
// ("Sunday, 06-Nov-94 08:49:37 GMT"), asctime ("Sun Nov  6 08:49:37 1994") and their usual
// variants, read as UTC. Nothing for an unreadable date. Dates past the clock's range read as its
// last moment, dates before it as its first.
std::optional<std::chrono::system_clock::time_point> ReadCookieDate(std::string_view text);

}  // namespace marrowby
