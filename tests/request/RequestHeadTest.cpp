/*
 * Checks the request head builder and the header line folder. BuildRequestHead turns a RequestHead
 * into the bytes of a POST head, with the headers in a fixed order. It leaves out Connection and
 * Host when they are empty, and adds the two authorization lines and Cookie only when they are
 * set. FoldHeaderLine ends one header line with CR LF after trimming its end. It splits a line
 * that is too long at a blank outside quotes, and each continuation line starts with one blank.
 */
#include <gtest/gtest.h>

#include <string>

#include "delivery/RequestHead.h"

namespace marrowby {
namespace {

struct HeadRow {
  const char* label;
  RequestHead head;
  std::string bytes;
};

TEST(RequestHead, WholeHeadInFixedOrder) {
  const HeadRow rows[] = {
      {"first post",
       {"/path/page?x=1", "keep-alive", "multipart/form-data; boundary=--B", 321, "H:8080", "", "",
        ""},
       "POST /path/page?x=1 HTTP/1.0\r\n"
       "Connection: keep-alive\r\n"
       "Content-Type: multipart/form-data; boundary=--B\r\n"
       "Content-Length: 321\r\n"
       "Host: H:8080\r\n"
       "Accept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "\r\n"},
      {"after challenges, with cookies",
       {"/a b/\xE4", "keep-alive", "multipart/form-data; boundary=--B", 7, "h",
        "Basic Og==", "Basic Og==", "b=2; a=1"},
       "POST /a b/\xE4 HTTP/1.0\r\n"
       "Connection: keep-alive\r\n"
       "Content-Type: multipart/form-data; boundary=--B\r\n"
       "Content-Length: 7\r\n"
       "Host: h\r\n"
       "Accept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "Authorization: Basic Og==\r\n"
       "Proxy-Authorization: Basic Og==\r\n"
       "Cookie: b=2; a=1\r\n"
       "\r\n"},
      {"empty host and connection: no lines",
       {"/", "", "text/plain", 0, "", "", "", ""},
       "POST / HTTP/1.0\r\n"
       "Content-Type: text/plain\r\n"
       "Content-Length: 0\r\n"
       "Accept: text/html, */*\r\n"
       "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
       "\r\n"},
  };
  for (const HeadRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(BuildRequestHead(row.head), row.bytes);
  }
}

// line is what is passed to FoldHeaderLine; sent is the exact bytes it must return, breaks
// included.
struct FoldRow {
  const char* label;
  std::string line;
  std::string sent;
};

std::string Repeat(char c, std::size_t n) {
  return std::string(n, c);
}

TEST(RequestHead, FoldsLongLines) {
  // 1026 characters, the 1023rd a blank between two values.
  const std::string cookie_1026 = "Cookie: a=" + Repeat('v', 1011) + "; b=1";
  // These asserts pin the setup. Cutting at index 1022 leaves a first line of 1022 characters,
  // which ends before "; b=1" loses its blank, and "b=1" moves to the continuation.
  ASSERT_EQ(cookie_1026.size(), 1026u);
  ASSERT_EQ(cookie_1026[1022], ' ');
  const std::string cookie_1025 = "Cookie: a=" + Repeat('v', 1011) + "; b";
  // The line is 10 characters of name and quote, then 600 w, " , ", 600 w and a closing quote at
  // index 1213. The blanks inside the quotes are not cut points, so the cut falls on the blank at
  // index 1214.
  const std::string quoted = "Cookie:a=\"" + Repeat('w', 600) + " , " + Repeat('w', 600) + "\" b=1";
  // 1027 characters with no blank or separator at all, so the only cut point lies beyond the
  // length limit.
  const std::string uncut = "Cookie:" + Repeat('a', 1020);

  const FoldRow rows[] = {
      {"short line trimmed at its end", "Host: h \t\x01", "Host: h\r\n"},
      {"cut after the last blank, the blank dropped", cookie_1026,
       cookie_1026.substr(0, 1022) + "\r\n b=1\r\n"},
      {"1025 characters go out whole", cookie_1025, cookie_1025 + "\r\n"},
      {"no cut between quotes", quoted, quoted.substr(0, 1214) + "\r\n b=1\r\n"},
      {"no cut point: cut at the next one", uncut + ",b=1", uncut + ",\r\n b=1\r\n"},
      {"passed-over characters stay on the next line", uncut + ", ,  b=1",
       uncut + ",\r\n  ,  b=1\r\n"},
      {"fewer than two characters left after passing over", uncut + ",  b", uncut + ",  b\r\n"},
      {"a continuation of nothing but blanks and controls is not sent",
       uncut + "," + Repeat('\x01', 1030) + " ", uncut + ",\r\n"},
  };
  for (const FoldRow& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(FoldHeaderLine(row.line), row.sent);
  }
}

// Builds a Cookie line of 400 "nameN=value; " pairs plus "last=1", which comes to 5904 characters.
// Every line sent must be at most 1025 characters, and there must be at least four of them.
TEST(RequestHead, FoldsManyValuesIntoLinesOfAtMost1025) {
  std::string line = "Cookie: ";
  for (int i = 0; i < 400; ++i) line += "name" + std::to_string(i) + "=value; ";
  line += "last=1";
  const std::string sent = FoldHeaderLine(line);
  std::size_t lines = 0;
  // Walks the result from one CR LF to the next. A last line without a CR LF fails the ASSERT.
  for (std::size_t start = 0; start < sent.size(); ++lines) {
    const std::size_t end = sent.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 1025u);
    start = end + 2;
  }
  EXPECT_GE(lines, 4u);
  // Each cut dropped one blank after a ";" and the next line put one blank in front.
  std::string joined = sent;
  // Only the CR LF is erased, so the continuation's leading blank takes the place of the blank the
  // cut dropped. Searching again from the same offset also catches a continuation that follows at
  // once.
  for (std::size_t at = joined.find("\r\n "); at != std::string::npos;
       at = joined.find("\r\n ", at))
    joined.erase(at, 2);
  EXPECT_EQ(joined, line + "\r\n");
}

}  // namespace
}  // namespace marrowby
