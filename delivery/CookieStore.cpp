/*
 * Keeps the cookies that reply heads set and builds the Cookie header for later posts.
 * StoreFromHead parses each Set-cookie and Set-cookie2 value with Parse, which reads Expires dates
 * through ReadCookieDate. It then hands each cookie to Keep, which files it under its domain and
 * replaces a cookie of the same name regardless of case. Every kept cookie gets a rising storing
 * number. DropOldest uses it when the count passes the cap, and CookieTextFor uses it when the
 * text would grow too long; both prefer newer cookies. Each domain's by_name map holds positions
 * in its deque, so any removal must shift or rebuild those positions.
 */
#include "delivery/CookieStore.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <unordered_set>

#include "delivery/IntegerText.h"
#include "platform/AsciiCase.h"
#include "platform/Bytes.h"
#include "platform/DottedQuad.h"
#include "platform/Exceptions.h"

namespace marrowby {

namespace {

using Clock = CookieStore::Clock;

constexpr std::size_t npos = std::string_view::npos;

std::string_view WithoutQuotes(std::string_view text) {
  // Each quote is stripped on its own, so an unmatched quote at either end goes too and a lone
  // quote becomes empty.
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

// A moment given in seconds since 1970, held to the range the clock can show.
Clock::time_point AtEpochSeconds(std::int64_t count) {
  using std::chrono::seconds;
  // The bounds are rounded inward to whole seconds, so any count strictly between them converts to
  // a time_point without overflow.
  constexpr auto kFirst = std::chrono::ceil<seconds>(Clock::time_point::min());
  constexpr auto kLast = std::chrono::floor<seconds>(Clock::time_point::max());
  if (count <= kFirst.time_since_epoch().count()) return Clock::time_point::min();
  if (count >= kLast.time_since_epoch().count()) return Clock::time_point::max();
  return Clock::time_point(seconds(count));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads the 1 to max_digits digits that begin token, which must not go on with another digit.
bool LeadingNumber(std::string_view token, std::size_t min_digits, std::size_t max_digits,
                   int& value, std::size_t& used) {
  used = 0;
  value = 0;
  while (used < token.size() && IsDigit(token[used])) {
    // The count is checked before the digit is added, so a longer run fails at once. Text after
    // the run is allowed: "12th" reads 12 with used 2, while "2024" with max 2 fails.
    if (++used > max_digits) return false;
    value = value * 10 + (token[used - 1] - '0');
  }
  // A token that does not begin with a digit fails whenever min_digits is at least 1.
  return used >= min_digits;
}

bool ReadTime(std::string_view token, int& hour, int& minute, int& second) {
  int* const parts[] = {&hour, &minute, &second};
  std::size_t used = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // Each part is one or two digits and anything may follow the seconds, so "08:49:37" and
    // "8:9:7" both read.
    if (!LeadingNumber(token, 1, 2, *parts[i], used)) return false;
    token.remove_prefix(used);
    if (i < 2) {
      if (token.empty() || token.front() != ':') return false;
      token.remove_prefix(1);
    }
  }
  return true;
}

bool IsDateDelimiter(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Digits, letters and ":" are not delimiters, so a time like "08:49:37" stays one token.
  return u == 0x09 || (u >= 0x20 && u <= 0x2F) || (u >= 0x3B && u <= 0x40) ||
         (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// 1 to 12 for a token beginning with a month's English abbreviation, in any case; else 0.
int MonthNumber(std::string_view token) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  if (token.size() < 3) return 0;
  // Only the first three letters are compared, so "November" and "Nov" both give 11.
  const auto found = std::find(kMonths.begin(), kMonths.end(), AsciiUpper(token.substr(0, 3)));
  return found == kMonths.end() ? 0 : static_cast<int>(found - kMonths.begin()) + 1;
}

}  // namespace

// Tokens are taken in the manner of RFC 6265 section 5.1.1, which covers all three forms.
std::optional<Clock::time_point> ReadCookieDate(std::string_view text) {
  bool have_time = false, have_day = false, have_month = false, have_year = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsDateDelimiter(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !IsDateDelimiter(text[pos])) ++pos;
    const std::string_view token = text.substr(start, pos - start);
    if (token.empty()) break;
    std::size_t used = 0;
    int number = 0;
    // Each token is tried as time, day, month and year in that order, and each kind is taken once.
    // For "Sun, 06 Nov 1994 08:49:37 GMT", "Sun" and "GMT" match nothing, "06" is the day and
    // "Nov" the month. "1994" has too many digits for a day and becomes the year, and "08:49:37"
    // is the time.
    if (!have_time && ReadTime(token, hour, minute, second)) {
      have_time = true;
    } else if (!have_day && LeadingNumber(token, 1, 2, number, used)) {
      have_day = true;
      day = number;
    } else if (!have_month && (number = MonthNumber(token)) != 0) {
      have_month = true;
      month = number;
    } else if (!have_year && LeadingNumber(token, 2, 4, number, used)) {
      have_year = true;
      year = number;
    }
  }
  if (!have_time || !have_day || !have_month || !have_year) return std::nullopt;
  // Two-digit years are windowed: 70 to 99 become the 1900s and 0 to 69 the 2000s, so "94" reads
  // as 1994.
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  if (year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // Rejects a day the month lacks, such as 31 April or day 0.
  if (!date.ok()) return std::nullopt;
  // Days since 1970 become seconds in 64 bits before clamping, so even year 9999 does not
  // overflow.
  const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  return AtEpochSeconds(days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 +
                        second);
}

namespace {

// The ports of a Set-cookie2 Port setting: only a double-quoted, comma-separated list is
// converted (and can fail with EConvertError); any other text is no port list.
std::vector<int> PortList(std::string_view setting) {
  std::vector<int> ports;
  const bool quoted = setting.size() >= 2 && setting.front() == '"' && setting.back() == '"';
  if (!quoted) return ports;
  const std::string_view list = setting.substr(1, setting.size() - 2);
  std::size_t from = 0;
  // An empty quoted list gives no ports. After a trailing comma the empty item is still read and
  // must convert.
  while (!list.empty() && from <= list.size()) {
    std::size_t comma = list.find(',', from);
    if (comma == npos) comma = list.size();
    const std::string port_item(Trimmed(list.substr(from, comma - from)));
    const std::optional<std::int64_t> port = ReadInteger(port_item);
    if (!port || *port < std::numeric_limits<int>::min() ||
        *port > std::numeric_limits<int>::max()) {
      // The throw reaches StoreFromHead during its first pass, before anything of that head is
      // kept.
      throw EConvertError(InvalidIntegerMessage(port_item));
    }
    ports.push_back(static_cast<int>(*port));
    from = comma + 1;
  }
  return ports;
}

// The moment of storing plus max_age seconds, held at the clock's last moment.
Clock::time_point AfterMaxAge(Clock::time_point now, std::int64_t max_age) {
  // Seconds left before the clock's last moment; a max_age at or past it is held there instead of
  // overflowing the addition.
  const auto room =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now);
  // Max-Age=0 gives now itself, which DeleteExpired removes on the next request because it drops
  // expires <= now.
  return max_age >= room.count() ? Clock::time_point::max() : now + std::chrono::seconds(max_age);
}

}  // namespace

CookieStore::Cookie CookieStore::Parse(std::string_view text, bool second_version,
                                       Clock::time_point now) {
  Cookie cookie;
  // Set-cookie2 starts at version 1; a VERSION attribute within range overrides either default.
  cookie.version = second_version ? 1 : 0;
  bool has_expires = false;
  std::optional<std::int64_t> max_age;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == npos) end = text.size();
    // Only the whole item is trimmed, so a first item "a = b" gives name "a " and value " b";
    // attribute names and settings are trimmed again below.
    const std::string_view item = Trimmed(text.substr(start, end - start));
    start = end + 1;
    const std::size_t equals = item.find('=');
    const std::string_view name = item.substr(0, equals);
    const std::string_view value = equals == npos ? std::string_view() : item.substr(equals + 1);
    // The first item is always the name and value, even when empty; without "=" it is a name with
    // an empty value.
    if (first) {
      cookie.name = name;
      cookie.value = value;
      first = false;
      continue;
    }
    const std::string_view attribute = Trimmed(name);
    const std::string_view setting = Trimmed(value);
    if (EqualsIgnoringCase(attribute, "PATH")) {
      cookie.path = WithoutQuotes(setting);
    } else if (EqualsIgnoringCase(attribute, "EXPIRES")) {
      // Any Expires, even an unreadable one, rules out Max-Age. An unreadable date leaves the
      // cookie without expiry, and when Expires repeats the last one decides.
      has_expires = true;
      const std::optional<Clock::time_point> moment = ReadCookieDate(setting);
      cookie.has_expiry = moment.has_value();
      if (moment) cookie.expires = *moment;
    } else if (EqualsIgnoringCase(attribute, "DOMAIN")) {
      cookie.domain = setting;
    } else if (EqualsIgnoringCase(attribute, "MAX-AGE")) {
      // The last Max-Age wins; one that is not an integer leaves max_age empty, as if absent.
      max_age = ReadInteger(setting);
    } else if (EqualsIgnoringCase(attribute, "VERSION")) {
      const std::optional<std::int64_t> version = ReadInteger(WithoutQuotes(setting));
      if (version && *version >= 0 && *version <= std::numeric_limits<int>::max()) {
        cookie.version = static_cast<int>(*version);
      }
    } else if (EqualsIgnoringCase(attribute, "SECURE")) {
      cookie.secure = true;
    } else if (second_version && EqualsIgnoringCase(attribute, "PORT")) {
      cookie.ports = PortList(setting);
    }
    // COMMENT, and for the second version DISCARD and COMMENTURL, are read and not kept.
  }
  // A negative Max-Age is ignored, so the cookie has no expiry.
  if (!has_expires && max_age && *max_age >= 0) {
    cookie.has_expiry = true;
    cookie.expires = AfterMaxAge(now, *max_age);
  }
  return cookie;
}

namespace {

bool DomainFitsHost(std::string_view domain, std::string_view host) {
  if (IsDottedQuad(host) && domain == host) return true;
  if (domain.empty() || domain.front() != '.') return domain == host;
  const std::size_t dot = host.find('.');
  return dot != npos && domain == host.substr(dot);
}

}  // namespace

void CookieStore::Keep(Cookie cookie, std::string_view post_host) {
  // A cookie without Domain belongs to the post host; one whose domain does not fit is dropped
  // without notice.
  if (cookie.domain.empty()) cookie.domain = post_host;
  if (!DomainFitsHost(cookie.domain, post_host)) return;
  // Domain names match exactly, case included, and a domain stays in the list once created, even
  // after its cookies are gone.
  auto domain = std::find_if(domains_.begin(), domains_.end(),
                             [&](const Domain& d) { return d.name == cookie.domain; });
  if (domain == domains_.end()) {
    domains_.push_back(Domain{cookie.domain, {}, {}});
    domain = std::prev(domains_.end());
  }
  cookie.stored = next_stored_++;
  // Names are keyed upper-cased, so "id" replaces "ID", and path plays no part. A replacement
  // keeps its place in the deque but takes the new storing number.
  const auto [entry, added] =
      domain->by_name.try_emplace(AsciiUpper(cookie.name), domain->cookies.size());
  if (added) {
    domain->cookies.push_back(std::move(cookie));
    // Only an added cookie can pass the cap. With a cap of 0 the cookie just added is the only
    // one, so it is dropped at once.
    if (++count_ > most_cookies_) DropOldest();
  } else {
    domain->cookies[entry->second] = std::move(cookie);
  }
}

void CookieStore::DropOldest() {
  Domain* oldest_domain = nullptr;
  std::size_t oldest = 0;
  for (Domain& domain : domains_) {
    // A full scan picks the smallest storing number; each number is given once, so there is no
    // tie.
    for (std::size_t i = 0; i < domain.cookies.size(); ++i) {
      if (oldest_domain == nullptr ||
          domain.cookies[i].stored < oldest_domain->cookies[oldest].stored) {
        oldest_domain = &domain;
        oldest = i;
      }
    }
  }
  if (oldest_domain == nullptr) return;
  // The names after it move one place up; nothing is rebuilt, as this runs for every cookie a
  // server sets past the cap.
  Domain& domain = *oldest_domain;
  domain.by_name.erase(AsciiUpper(domain.cookies[oldest].name));
  domain.cookies.erase(domain.cookies.begin() + static_cast<std::ptrdiff_t>(oldest));
  for (auto& [name, index] : domain.by_name) {
    // Positions past the erased one shift down by one in the deque, so their map entries follow.
    if (index > oldest) --index;
  }
  --count_;
}

void CookieStore::IndexNames(Domain& domain) {
  domain.by_name.clear();
  for (std::size_t i = 0; i < domain.cookies.size(); ++i) {
    domain.by_name.emplace(AsciiUpper(domain.cookies[i].name), i);
  }
}

void CookieStore::StoreFromHead(const HeaderFields& head, std::string_view post_host,
                                Clock::time_point now) {
  // Every value is read before any is kept: a value that cannot be converted fails the head
  // while it is taken up, and nothing of that head is stored. Only the second version's values
  // can fail; they are read twice rather than held, so that a head setting a great many cookies
  // takes no more room than the store keeps.
  head.EachValue("Set-cookie2", [&](const std::string& value) { Parse(value, true, now); });
  head.EachValue("Set-cookie",
                 [&](const std::string& value) { Keep(Parse(value, false, now), post_host); });
  // Set-cookie values are kept first, so a Set-cookie2 of the same domain and name replaces a
  // Set-cookie cookie from the same head.
  head.EachValue("Set-cookie2",
                 [&](const std::string& value) { Keep(Parse(value, true, now), post_host); });
}

void CookieStore::DeleteExpired(Clock::time_point now) {
  for (Domain& domain : domains_) {
    const auto expired = [&](const Cookie& c) { return c.has_expiry && c.expires <= now; };
    // A domain with nothing expired keeps its index. Otherwise the removed count comes off count_
    // and positions are rebuilt, since erasing shifts them. Cookies without expiry never expire
    // here.
    if (std::none_of(domain.cookies.begin(), domain.cookies.end(), expired)) continue;
    count_ -= std::erase_if(domain.cookies, expired);
    IndexNames(domain);
  }
}

std::string CookieStore::CookieTextFor(std::string_view host, std::string_view path,
                                       Clock::time_point now, bool https) {
  DeleteExpired(now);
  const std::string upper_host = AsciiUpper(host);
  std::vector<const Cookie*> selected;
  for (const Domain& domain : domains_) {
    // The domain is looked for anywhere inside the host, not only at its end: "example.com" is
    // found in "example.com.test" too. Only the post's own host is ever asked for here.
    if (upper_host.find(AsciiUpper(domain.name)) == npos) continue;
    // Within a domain, later positions come first. The path test is case-sensitive, an empty
    // cookie path fits every request path, and a cookie with an empty value is never sent.
    for (auto cookie = domain.cookies.rbegin(); cookie != domain.cookies.rend(); ++cookie) {
      if (path.starts_with(cookie->path) && (https || !cookie->secure) && !cookie->value.empty()) {
        selected.push_back(&*cookie);
      }
    }
  }
  // True when b's path sorts before a's ignoring case, so the stable sort orders paths descending:
  // "/a/b", then "/a", then "/". Ties keep their selection order.
  const auto path_after = [](const Cookie* a, const Cookie* b) {
    return std::lexicographical_compare(b->path.begin(), b->path.end(), a->path.begin(),
                                        a->path.end(), [](char x, char y) {
                                          return static_cast<unsigned char>(AsciiUpper(x)) <
                                                 static_cast<unsigned char>(AsciiUpper(y));
                                        });
  };
  // Newest first, each while its text still fits.
  std::vector<const Cookie*> newest = selected;
  std::sort(newest.begin(), newest.end(),
            [](const Cookie* a, const Cookie* b) { return a->stored > b->stored; });
  std::unordered_set<const Cookie*> fitting;
  std::size_t length = 0;
  for (const Cookie* cookie : newest) {
    const std::size_t more =
        (fitting.empty() ? 0 : 2) + cookie->name.size() + 1 + cookie->value.size();
    if (length + more > longest_text_) continue;
    length += more;
    fitting.insert(cookie);
  }
  // Cookies that did not fit leave the selection, which then returns to path order for the text.
  std::erase_if(selected, [&](const Cookie* cookie) { return !fitting.contains(cookie); });
  std::stable_sort(selected.begin(), selected.end(), path_after);
  std::string text;
  for (const Cookie* cookie : selected) {
    if (!text.empty()) text += "; ";
    text += cookie->name;
    text += '=';
    text += cookie->value;
  }
  return text;
}

}  // namespace marrowby
