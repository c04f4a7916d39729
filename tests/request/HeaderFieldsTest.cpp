/*
 * Checks HeaderFields lookups against a table of raw header lines. Each row builds the fields from
 * its lines and asks for one name through both Values and Value, so a single row pins down name
 * matching, value trimming and continuation joining at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "delivery/HeaderFields.h"

namespace marrowby {
namespace {

struct LookupRow {
  const char* label;
  std::vector<std::string> lines;
  const char* name;
  std::vector<std::string> values;  // Values(name); Value(name) is the first or empty
};

TEST(HeaderFields, LookupByName) {
  // The rows fix these rules. Names match in any letter case but are not trimmed. A name ends at
  // the first colon. Values lose blanks and control bytes at both ends. An indented line is joined
  // to the value before it with one blank, and only while no other header line comes between.
  const LookupRow rows[] = {
      {"name in another case", {"content-LENGTH: 12"}, "Content-Length", {"12"}},
      {"first line counts for Value",
       {"Connection: close", "Connection: keep-alive"},
       "connection",
       {"close", "keep-alive"}},
      {"missing name", {"Host: a"}, "Location", {}},
      {"name is not trimmed", {"Content-Length : 5"}, "Content-Length", {}},
      {"untrimmed name found as written", {"Content-Length : 5"}, "Content-Length ", {"5"}},
      {"value trimmed of blanks and controls", {"Location: \t x y \r\x01"}, "Location", {"x y"}},
      {"empty value", {"Location:"}, "Location", {""}},
      {"name ends at the first colon", {"Location: http://h:81/"}, "Location", {"http://h:81/"}},
      {"continuation lines joined by one blank",
       {"Set-Cookie: a=1;", "   path=/;  ", "\tsecure", "Other: x", " stray"},
       "set-cookie",
       {"a=1; path=/; secure"}},
      {"continuation needs a leading blank or tab", {"X: a", "b", " c"}, "X", {"a"}},
      {"line without colon has no name", {"Location", "Location: z"}, "Location", {"z"}},
      {"every matching line in order",
       {"Set-cookie: a=1", "Set-cookie2: b=2", "SET-COOKIE: c=3", " more"},
       "Set-Cookie",
       {"a=1", "c=3 more"}},
      {"empty lookup name matches a leading colon", {": v"}, "", {"v"}},
  };
  // Value must be the first expected value, or the empty string when nothing matches. For example,
  // the two Connection lines give "close".
  for (const LookupRow& row : rows) {
    SCOPED_TRACE(row.label);
    const HeaderFields fields(row.lines);
    EXPECT_EQ(fields.Values(row.name), row.values);
    EXPECT_EQ(fields.Value(row.name), row.values.empty() ? std::string() : row.values.front());
  }
}

}  // namespace
}  // namespace marrowby
