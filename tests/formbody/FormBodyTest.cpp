/*
 * Tests a multipart form body: text fields are added in order, each becomes a part opened by a
 * delimiter line built from the boundary, and the body is then pulled out with Read until it
 * returns 0, with Rewind starting it over. The boundary comes only from a LocalDateTime, so the
 * fixed kExampleTime gives a fixed boundary and the expected bytes can be assembled with Part. The
 * tests check that Size always equals the bytes Read yields, that values go in byte for byte
 * whether copied or viewed, and that the split of reads, rewinds and late additions never change
 * the output.
 */
#include "delivery/FormBody.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace marrowby {
namespace {

// 14:07:09.045 on 5 March 2024.
constexpr LocalDateTime kExampleTime{2024, 3, 5, 14, 7, 9, 45};
// Eight dashes, then month, day, two-digit year, hour, minute and second as two digits each and
// the millisecond as three: 03 05 24 14 07 09 045.
const std::string kExampleBoundary = "--------030524140709045";

// Reads step bytes at a time until Read gives 0, so the result is the rest of the body from
// wherever reading stands; a step of 0 gives an empty string.
std::string ReadAll(FormBody& body, std::size_t step) {
  std::string out;
  std::vector<char> buffer(step);
  for (std::size_t n; (n = body.Read(buffer.data(), step)) > 0;) out.append(buffer.data(), n);
  return out;
}

// viewed: the values are read where they lie instead of being copied into the body.
FormBody CommitBody(const std::string& revision, const std::string& repository,
                    const std::string& author, const std::string& comment, bool viewed = false) {
  FormBody body(kExampleTime);
  // A pointer to member picks copying or viewing, as both take the same arguments; with viewed
  // set, the caller's strings must stay alive until the body has been read.
  const auto add = viewed ? &FormBody::AddTextFieldView : &FormBody::AddTextField;
  (body.*add)("Revision", revision);
  (body.*add)("Repository", repository);
  (body.*add)("Author", author);
  (body.*add)("Comment", comment);
  return body;
}

// One field's bytes as the body should write them: delimiter line, header, blank line, the raw
// value, then CRLF.
std::string Part(const std::string& name, const std::string& value) {
  return "--" + kExampleBoundary + "\r\nContent-Disposition: form-data; name=\"" + name +
         "\"\r\n\r\n" + value + "\r\n";
}

// The year keeps only its last two digits, so 1999 gives 99 and 2100 gives 00.
TEST(FormBody, BoundaryFromClock) {
  const struct {
    LocalDateTime at;
    const char* boundary;
  } cases[] = {
      {kExampleTime, "--------030524140709045"},
      {{2025, 12, 31, 0, 0, 0, 1}, "--------123125000000001"},
      {{1999, 1, 1, 23, 59, 59, 999}, "--------010199235959999"},
      {{2100, 7, 4, 9, 5, 3, 0}, "--------070400090503000"},
  };
  for (const auto& c : cases) {
    const FormBody body(c.at);
    EXPECT_EQ(body.Boundary(), c.boundary);
    EXPECT_EQ(body.ContentType(), std::string("multipart/form-data; boundary=") + c.boundary);
    // The 30-byte "multipart/form-data; boundary=" plus the 23-byte boundary gives 53 for every
    // date.
    EXPECT_EQ(body.ContentType().size(), 53u);
  }
}

// Bodies built from the same time get the same boundary; the default constructor reads the clock
// itself, so only its shape is checked: 8 dashes and 15 digits.
TEST(FormBody, SameMillisecondSameBoundary) {
  const LocalDateTime now = LocalNow();
  char digits[32];
  // Same field order as the boundary: month, day, year modulo 100, then the time.
  std::snprintf(digits, sizeof digits, "--------%02d%02d%02d%02d%02d%02d%03d", now.month, now.day,
                now.year % 100, now.hour, now.minute, now.second, now.millisecond);
  // Every body made in that millisecond has its boundary.
  EXPECT_EQ(FormBody(now).Boundary(), digits);
  EXPECT_EQ(FormBody(now).Boundary(), digits);
  const std::string boundary = FormBody().Boundary();
  ASSERT_EQ(boundary.size(), 23u);
  EXPECT_EQ(boundary.substr(0, 8), "--------");
  EXPECT_EQ(boundary.find_first_not_of("0123456789", 8), std::string::npos);
}

// LocalNow is bracketed by two readings of the realtime clock, and its fields are compared with
// localtime_r of the first reading.
TEST(FormBody, LocalNowIsTheSystemsLocalTime) {
  // Read again when a second ends between the two readings of the clock.
  for (int attempt = 0; attempt < 5; ++attempt) {
    timespec before{}, after{};
    clock_gettime(CLOCK_REALTIME, &before);
    const LocalDateTime now = LocalNow();
    clock_gettime(CLOCK_REALTIME, &after);
    // Once the second has changed, LocalNow could belong to either second, so that try proves
    // nothing.
    if (after.tv_sec != before.tv_sec) continue;
    std::tm local{};
    ASSERT_NE(localtime_r(&before.tv_sec, &local), nullptr);
    EXPECT_EQ(now.year, local.tm_year + 1900);
    EXPECT_EQ(now.month, local.tm_mon + 1);
    EXPECT_EQ(now.day, local.tm_mday);
    EXPECT_EQ(now.hour, local.tm_hour);
    EXPECT_EQ(now.minute, local.tm_min);
    EXPECT_EQ(now.second, local.tm_sec);
    // Only a range can be checked: the millisecond must lie between the two readings.
    EXPECT_GE(now.millisecond, before.tv_nsec / 1000000);
    EXPECT_LE(now.millisecond, after.tv_nsec / 1000000);
    return;
  }
  FAIL() << "the clock never stayed within one second";
}

// Each empty part is 27 bytes of delimiter line, 38 of header up to the name, the name, 5 bytes of
// quote and two CRLFs, and the value's CRLF: 72 plus the names' 31 gives 319, and the closing
// CRLF, delimiter and "--" CRLF add 31, making 350.
TEST(FormBody, EmptyValuesGiveThe350ByteBody) {
  FormBody body = CommitBody("", "", "", "");
  const std::string expected = "--" + kExampleBoundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"Revision\"\r\n\r\n\r\n"
                               "--" +
                               kExampleBoundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"Repository\"\r\n\r\n\r\n"
                               "--" +
                               kExampleBoundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"Author\"\r\n\r\n\r\n"
                               "--" +
                               kExampleBoundary + "\r\n" +
                               "Content-Disposition: form-data; name=\"Comment\"\r\n\r\n\r\n"
                               "\r\n--" +
                               kExampleBoundary + "--\r\n";
  ASSERT_EQ(expected.size(), 350u);
  EXPECT_EQ(body.Size(), 350u);
  EXPECT_EQ(ReadAll(body, 4096), expected);
}

TEST(FormBody, ValuesCopiedUnchanged) {
  const std::string high = "\x80\xC0\xFF\x98";
  const struct {
    const char* name;
    std::string revision, repository, author, comment;
  } cases[] = {
      {"example", "123", "/svn/repo", "alice", "fixed it<br>"},
      {"percent and quotes", "%20%", "\"quoted\"", "'x'", "100% \"done\"<br>"},
      {"high bytes", high, high + high, "\x01\x7F", std::string("a\0b", 3)},
      {"delimiter line", "--" + kExampleBoundary, "\r\n--" + kExampleBoundary + "--\r\n", "\r\n",
       "line 1\r\nline 2\n<br>"},
  };
  for (const auto& c : cases) {
    for (const bool viewed : {false, true}) {
      SCOPED_TRACE(viewed ? "values viewed" : "values copied");
      // Each case runs with copied and with viewed values; the case strings outlive the body in
      // both.
      FormBody body = CommitBody(c.revision, c.repository, c.author, c.comment, viewed);
      const std::string expected = Part("Revision", c.revision) + Part("Repository", c.repository) +
                                   Part("Author", c.author) + Part("Comment", c.comment) +
                                   "\r\n--" + kExampleBoundary + "--\r\n";
      // The size grows by exactly the value bytes, so no value is escaped or quoted, even one that
      // repeats the delimiter line.
      EXPECT_EQ(body.Size(),
                350u + c.revision.size() + c.repository.size() + c.author.size() + c.comment.size())
          << c.name;
      EXPECT_EQ(body.Size(), expected.size()) << c.name;
      EXPECT_EQ(ReadAll(body, 1 << 16), expected) << c.name;
    }
  }
}

TEST(FormBody, CopiedValuesOutliveTheirSource) {
  FormBody body(kExampleTime);
  {
    // Longer than any string keeps inside itself.
    const std::string value(100, 'v');
    body.AddTextField("Comment", value);
  }
  // Allocated after the value's storage is freed, so it may land where the value was; a body that
  // still pointed there could read 'o's.
  const std::string overwrite(100, 'o');
  EXPECT_EQ(ReadAll(body, 1000),
            Part("Comment", std::string(100, 'v')) + "\r\n--" + kExampleBoundary + "--\r\n");
}

// 350 plus 3, 9, 5 and 12 value bytes is 379.
TEST(FormBody, ExampleIs379Bytes) {
  FormBody body = CommitBody("123", "/svn/repo", "alice", "fixed it<br>");
  EXPECT_EQ(body.Size(), 379u);
  EXPECT_EQ(ReadAll(body, 379).size(), 379u);
}

TEST(FormBody, AnySplitOfReadsGivesTheSameBytes) {
  FormBody body = CommitBody("123", "/svn/repo", "alice", "fixed it<br>");
  const std::string whole = ReadAll(body, 1000);
  // Steps 26 to 28 fall around the 27-byte delimiter line and 378 to 380 around the whole body.
  for (std::size_t step : {1, 2, 3, 7, 26, 27, 28, 64, 378, 379, 380}) {
    body.Rewind();
    EXPECT_EQ(ReadAll(body, step), whole) << step;
  }
  // After the body is read out, Read keeps giving 0 until Rewind, and a 0-byte request gives 0.
  char c;
  EXPECT_EQ(body.Read(&c, 1), 0u);
  EXPECT_EQ(body.Read(&c, 0), 0u);
}

TEST(FormBody, RewindAfterPartialAndFullReads) {
  FormBody body = CommitBody("123", "/svn/repo", "alice", "fixed it<br>");
  const std::string whole = ReadAll(body, 1000);
  // Rewind returns to the first byte whether nothing, part or all of the body was read.
  for (std::size_t first : {0, 1, 30, 200, 378, 379}) {
    body.Rewind();
    std::string part(first, '\0');
    ASSERT_EQ(body.Read(part.data(), first), first);
    body.Rewind();
    EXPECT_EQ(ReadAll(body, 50), whole) << first;
  }
  // The body opens straight with the delimiter, with no CRLF before it.
  EXPECT_EQ(whole.substr(0, 2 + kExampleBoundary.size()), "--" + kExampleBoundary);
}

// A field added after a partial read: the size grows and the bytes still follow the body.
TEST(FormBody, FieldAddedAfterReading) {
  FormBody body(kExampleTime);
  body.AddTextField("Revision", "1");
  char head[10];
  // Ten bytes are taken before the second field is added.
  ASSERT_EQ(body.Read(head, sizeof head), sizeof head);
  body.AddTextField("Comment", "c");
  const std::string expected =
      Part("Revision", "1") + Part("Comment", "c") + "\r\n--" + kExampleBoundary + "--\r\n";
  // Size counts the whole body, bytes already read included, and the new part goes before the
  // closing delimiter.
  EXPECT_EQ(body.Size(), expected.size());
  EXPECT_EQ(std::string(head, sizeof head) + ReadAll(body, 7), expected);
}

}  // namespace
}  // namespace marrowby
