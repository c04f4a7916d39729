#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "delivery/CookieStore.h"
#include "platform/Exceptions.h"

namespace marrowby {
namespace {

using Clock = CookieStore::Clock;
using namespace std::chrono;
using namespace std::chrono_literals;

const Clock::time_point kStored = sys_days{2026y / March / 1};

struct SendRow {
  const char* label;
  std::vector<std::string> head;  // stored at kStored from the post host
  const char* post_host;
  const char* request_host;
  const char* path;
  seconds later;  // the request is built this long after storing
  const char* cookie;
};

TEST(CookieStore, SelectsAndOrdersCookies) {
  const char* h = "www.example.com";
  const SendRow rows[] = {
      {"no path: sent on every path", {"Set-Cookie: a=1"}, h, h, "/any/where/", 1s, "a=1"},
      {"domain found anywhere inside the host, in any case",
       {"Set-Cookie: a=1"},
       "example.com",
       "my.EXAMPLE.com.test",
       "/",
       1s,
       "a=1"},
      {"secure is never sent",
       {"Set-Cookie: a=1; Secure", "Set-Cookie: b=2"},
       h,
       h,
       "/",
       1s,
       "b=2"},
      {"empty value is not sent",
       {"Set-Cookie: a=", "Set-Cookie: b=2", "Set-Cookie: c"},
       h,
       h,
       "/",
       1s,
       "b=2"},
      {"foreign domain dropped",
       {"Set-Cookie: a=1; Domain=other.com", "Set-Cookie: b=2"},
       h,
       h,
       "/",
       1s,
       "b=2"},
      {"leading dot matches the host from its first dot",
       {"Set-Cookie: a=1; domain=.example.com"},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"leading dot naming a higher level dropped",
       {"Set-Cookie: a=1; Domain=.example.com"},
       "a.b.example.com",
       "a.b.example.com",
       "/",
       1s,
       ""},
      {"domain compared with case when stored",
       {"Set-Cookie: a=1; Domain=WWW.example.com"},
       h,
       h,
       "/",
       1s,
       ""},
      {"request host compared without case",
       {"Set-Cookie: a=1"},
       h,
       "WWW.Example.COM",
       "/",
       1s,
       "a=1"},
      {"IPv4 host",
       {"Set-Cookie: a=1; Domain=192.168.0.1", "Set-Cookie: b=2"},
       "192.168.0.1",
       "192.168.0.1",
       "/",
       1s,
       "b=2; a=1"},
      {"IPv4 host, other address dropped",
       {"Set-Cookie: a=1; Domain=192.168.0.10"},
       "192.168.0.1",
       "192.168.0.1",
       "/",
       1s,
       ""},
      {"max-age 0 deleted before the next request",
       {"Set-Cookie: a=1; Max-Age=0", "Set-Cookie: b=2; max-age=60"},
       h,
       h,
       "/",
       1s,
       "b=2"},
      {"max-age passed", {"Set-Cookie: b=2; Max-Age=60"}, h, h, "/", 61s, ""},
      {"huge max-age lasts",
       {"Set-Cookie: b=2; Max-Age=99999999999999999"},
       h,
       h,
       "/",
       hours(24 * 365 * 100),
       "b=2"},
      {"negative max-age ignored", {"Set-Cookie: b=2; Max-Age=-5"}, h, h, "/", 100s, "b=2"},
      {"expires in the past",
       {"Set-Cookie: a=1; Expires=Thu, 01 Jan 2015 00:00:00 GMT"},
       h,
       h,
       "/",
       0s,
       ""},
      {"expires in the future",
       {"Set-Cookie: a=1; expires=Fri, 01-Jan-2027 00:00:00 GMT"},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"expires wins over max-age",
       {"Set-Cookie: a=1; Max-Age=0; Expires=Sun Jan  3 00:00:00 2027"},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"unreadable date: no expiry",
       {"Set-Cookie: a=1; Expires=someday"},
       h,
       h,
       "/",
       hours(24 * 365 * 10),
       "a=1"},
      {"replaced by name in another case, in its place",
       {"Set-Cookie: sid=1", "Set-Cookie: other=2", "Set-Cookie: SID=3"},
       h,
       h,
       "/",
       1s,
       "other=2; SID=3"},
      {"longer path first",
       {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2; Path=\"/app/\""},
       h,
       h,
       "/app/x",
       1s,
       "b=2; a=1"},
      {"path is a prefix with case",
       {"Set-Cookie: a=1; path=/App/", "Set-Cookie: b=2; path=/"},
       h,
       h,
       "/app/",
       1s,
       "b=2"},
      {"equal paths: domain by domain, each from its end",
       {"Set-Cookie: a=1", "Set-Cookie: b=2; Domain=.example.com", "Set-Cookie: c=3",
        "Set-Cookie: d=4; Domain=.example.com"},
       h,
       h,
       "/",
       1s,
       "c=3; a=1; d=4; b=2"},
      {"Set-cookie before Set-cookie2",
       {"Set-Cookie2: a=2; Version=1", "Set-Cookie: a=1"},
       h,
       h,
       "/",
       1s,
       "a=2"},
      {"second version with a port list",
       {"Set-Cookie2: a=1; Version=1; Port=\"80,8080\""},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"port without quotes is no list and no failure",
       {"Set-Cookie2: a=1; Version=1; Port=abc"},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"port list of the first version not read",
       {"Set-Cookie: a=1; Port=\"x\""},
       h,
       h,
       "/",
       1s,
       "a=1"},
      {"continuation lines belong to the value",
       {"Set-Cookie: a=1;", " Secure"},
       h,
       h,
       "/",
       1s,
       ""},
  };
  for (const SendRow& row : rows) {
    SCOPED_TRACE(row.label);
    CookieStore store;
    store.StoreFromHead(HeaderFields(row.head), row.post_host, kStored);
    EXPECT_EQ(store.CookieTextFor(row.request_host, row.path, kStored + row.later), row.cookie);
  }
}

TEST(CookieStore, PathOrderAcrossDomains) {
  CookieStore store;
  store.StoreFromHead(HeaderFields({"Set-Cookie: a=1; path=/", "Set-Cookie: b=2; path=/x/"}),
                      "www.example.com", kStored);
  store.StoreFromHead(HeaderFields({"Set-Cookie: c=3; path=/x/; domain=.example.com",
                                    "Set-Cookie: d=4; domain=.example.com"}),
                      "www.example.com", kStored);
  EXPECT_EQ(store.CookieTextFor("www.example.com", "/x/y", kStored), "b=2; c=3; a=1; d=4");
}

TEST(CookieStore, MaxAgeCountsFromTheMomentOfStoring) {
  CookieStore store;
  const Clock::time_point stored = kStored + 950ms;
  store.StoreFromHead(HeaderFields({"Set-Cookie: a=1; Max-Age=1"}), "h", stored);
  EXPECT_EQ(store.CookieTextFor("h", "/", stored + 900ms), "a=1");
  EXPECT_EQ(store.CookieTextFor("h", "/", stored + 1s), "");
}

// A server may set cookies without end: the store keeps the newest Limits::stored_cookies, and a
// request carries the newest whose text fits in Limits::cookie_text.
TEST(CookieStore, KeepsAndSendsTheNewest) {
  // "Set-Cookie: c<i>=<value>" for i in [from, to), and the text they are sent as, newest first.
  const auto set = [](std::size_t from, std::size_t to, const std::string& value = "v") {
    std::vector<std::string> head;
    for (std::size_t i = from; i < to; ++i) {
      head.push_back("Set-Cookie: c" + std::to_string(i) + "=" + value);
    }
    return head;
  };
  const auto sent = [](std::size_t from, std::size_t to, const std::string& value = "v") {
    std::string text;
    for (std::size_t i = to; i-- > from;) {
      text += (text.empty() ? "" : "; ") + ("c" + std::to_string(i)) + "=" + value;
    }
    return text;
  };
  const std::size_t n = Limits{}.stored_cookies;
  const std::string kilobyte(1000, 'k');
  const struct {
    const char* label;
    std::vector<std::vector<std::string>> heads;  // stored one after another
    std::string cookie;
  } rows[] = {
      {"ten more than the store keeps", {set(0, n + 10)}, sent(10, n + 10)},
      {"a cookie set again counts as new",
       {set(0, n), {"Set-Cookie: c0=w"}, {"Set-Cookie: d=v"}},
       "d=v; " + sent(2, n) + "; c0=w"},
      {"the newest that fit the Cookie line",
       {set(0, 10, kilobyte)},
       sent(2, 10, kilobyte)},  // eight of 1003 bytes and their separators fit in 8190
      {"one too long for the line is left out",
       {{"Set-Cookie: a=1"}, {"Set-Cookie: b=" + std::string(Limits{}.cookie_text, 'b')}},
       "a=1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    CookieStore store;
    for (const auto& head : row.heads) store.StoreFromHead(HeaderFields(head), "h", kStored);
    const std::string text = store.CookieTextFor("h", "/", kStored);
    EXPECT_EQ(text, row.cookie);
    EXPECT_LE(text.size(), Limits{}.cookie_text);
  }
}

struct PortRow {
  const char* label;
  const char* value;
  const char* message;
};

TEST(CookieStore, PortListItemNotAWholeNumberFails) {
  const PortRow rows[] = {
      {"word", "a=1; Port=\"80,eighty\"", "'eighty' is not a valid integer value"},
      {"empty item", "a=1; Port=\"80,,81\"", "'' is not a valid integer value"},
      {"number with a tail", "a=1; Port=\"81x\"", "'81x' is not a valid integer value"},
  };
  for (const PortRow& row : rows) {
    SCOPED_TRACE(row.label);
    CookieStore store;
    const HeaderFields head({"Set-Cookie: b=2", std::string("Set-Cookie2: ") + row.value});
    try {
      store.StoreFromHead(head, "h", kStored);
      ADD_FAILURE() << "no failure";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
    // The conversion fails while the head is taken up, before any of its cookies is stored.
    EXPECT_EQ(store.CookieTextFor("h", "/", kStored), "");
  }
}

struct DateRow {
  const char* text;
  std::optional<Clock::time_point> moment;
};

TEST(CookieStore, ReadsTheThreeDateForms) {
  const Clock::time_point nov6 = sys_days{1994y / November / 6} + 8h + 49min + 37s;
  const DateRow rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
      {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
      {"Sun Nov  6 08:49:37 1994", nov6},
      {"Sun, 06-Nov-1994 08:49:37 GMT", nov6},
      {"Thu, 01 Jan 2037 00:00:00 GMT", sys_days{2037y / January / 1}},
      {"Tuesday, 01-Jan-30 00:00:00 GMT", sys_days{2030y / January / 1}},
      {"Fri, 31 Dec 9999 23:59:59 GMT", Clock::time_point::max()},
      {"Mon, 01 Jan 1601 00:00:00 GMT", Clock::time_point::min()},
      {"", std::nullopt},
      {"someday", std::nullopt},
      {"Sun, 06 Nov 1994", std::nullopt},
      {"Thu, 31 Feb 2030 00:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1600 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
  };
  for (const DateRow& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ReadCookieDate(row.text), row.moment);
  }
}

}  // namespace
}  // namespace marrowby
