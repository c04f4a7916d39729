/*
 * Checks ScanCommitLog. It reads revision, repository, author and comment out of the lines of a
 * commit log held in a LogLines, and writes into a CommitFields only the fields it finds. Every
 * table case starts from kBefore and runs three times, with the breaks written as LF, CR and CR
 * LF. Each run also checks that the scan leaves the log text unchanged. The second test shows that
 * values found earlier survive a later scan that does not find them again.
 */
#include "scan/CommitScan.h"

#include <gtest/gtest.h>

#include <string>

namespace marrowby {
namespace {

using namespace std::string_literals;

// The fields as a scan finds them before each case: every case shows which values it keeps.
const CommitFields kBefore{"r0", "p0", "a0", "c0"};

// log is split into lines by LogLines. basic_repos_path is the text cut from the front of a
// repository value. after holds all four expected fields.
struct ScanCase {
  const char* name;
  std::string log;  // lines end in LF; each case also runs with CR and with CR LF
  std::string basic_repos_path;
  CommitFields after;
};

// Swaps each LF for the given break, so one table serves all three styles. LogLines normalises
// them all to CR LF, so each style must scan the same.
std::string WithBreaks(const std::string& log, const std::string& line_break) {
  std::string out;
  for (char c : log) {
    if (c == '\n') {
      out += line_break;
    } else {
      out += c;
    }
  }
  return out;
}

const std::string kLong(5000, 'x');

const ScanCase kCases[] = {
    {"empty log", "", "", kBefore},
    {"no labels", "one\ntwo\nthree\n", "", kBefore},
    {"one line: index 1 reads empty", "Revision: 5", "", kBefore},
    {"one line with a break", "Revision: 5\n", "", kBefore},
    {"first line never examined", "Revision: 5\nAuthor: \nme\n", "", {"r0", "p0", "me", "c0"}},
    {"revision", "log\nRevision: 42\n", "", {"42", "p0", "a0", "c0"}},
    {"label mid-line", "log\nsee Revision: 12 bar\n", "", {"12 bar", "p0", "a0", "c0"}},
    {"no blank after the colon", "log\nRevision:5\nAuthor:\nme\n", "", kBefore},
    {"other letter case", "log\nrevision: 5\nREPOSITORY: x\n", "", kBefore},
    {"label at the end of its line", "log\nRevision: \nRepository: ", "", {"", "", "a0", "c0"}},
    {"trimmed, inner blanks kept", "log\nRevision: \t 1 2\t \x01\n", "", {"1 2", "p0", "a0", "c0"}},
    {"high bytes never trimmed", "log\nRevision: \xa0v\xff\n", "", {"\xa0v\xff", "p0", "a0", "c0"}},
    {"later label wins", "log\nRevision: 1\nx\nRevision: 2\n", "", {"2", "p0", "a0", "c0"}},
    {"first occurrence in a line counts",
     "log\nRevision: a Revision: b\n",
     "",
     {"a Revision: b", "p0", "a0", "c0"}},
    {"one line, two labels",
     "log\nRevision: 1 Author: z\nbob\n",
     "",
     {"1 Author: z", "p0", "bob", "c0"}},
    {"author from the next line",
     "log\nAuthor: ignored\n \t alice smith \n",
     "",
     {"r0", "p0", "alice smith", "c0"}},
    {"line after author examined too",
     "log\nAuthor: \nRevision: 7\n",
     "",
     {"7", "p0", "Revision: 7", "c0"}},
    {"author on the last line", "log\nAuthor: me\n", "", {"r0", "p0", "", "c0"}},
    {"comment on the last line", "log\nComment: ignored", "", {"r0", "p0", "a0", "<br>"}},
    {"comment of two lines", "log\nComment: \na\nb\n", "", {"r0", "p0", "a0", "a<br>b<br><br>"}},
    {"comment lines kept as they are",
     "log\nComment: \n  a\t\n\n",
     "",
     {"r0", "p0", "a0", "  a\t<br><br><br>"}},
    {"labels after the comment ignored",
     "log\nComment: \nRevision: 9\nAuthor: \nq\n",
     "",
     {"r0", "p0", "a0", "Revision: 9<br>Author: <br>q<br><br>"}},
    {"comment line tested for other labels first",
     "log\nRevision: 3 Comment: x\nc\n",
     "",
     {"3 Comment: x", "p0", "a0", "c<br><br>"}},
    {"comment line taken at most 4096 bytes",
     "log\nComment: \n" + kLong + "\n",
     "",
     {"r0", "p0", "a0", std::string(4096, 'x') + "<br><br>"}},
    {"NUL ends the log", "log\nRevision: 1\n\0\nRevision: 2\n"s, "", {"1", "p0", "a0", "c0"}},
    {"label past the 4096th byte not found", "log\n" + std::string(4087, 'x') + "Revision: 5\n", "",
     kBefore},
    {"label ending at the 4096th byte found",
     "log\n" + std::string(4086, 'x') + "Revision: 5\n",
     "",
     {"", "p0", "a0", "c0"}},
    {"value cut at the 4096th byte",
     "log\nRevision: " + kLong + "\n",
     "",
     {std::string(4086, 'x'), "p0", "a0", "c0"}},
    {"repository, no basic path",
     "log\nRepository:  /svn/proj \n",
     "",
     {"r0", "/svn/proj", "a0", "c0"}},
    {"repository, basic path in the middle",
     "log\nRepository: http://h/svn/ proj/trunk \n",
     "/svn/",
     {"r0", "proj/trunk", "a0", "c0"}},
    {"repository, basic path is the whole value",
     "log\nRepository: /svn/\n",
     "/svn/",
     {"r0", "", "a0", "c0"}},
    {"repository, basic path not found",
     "log\nRepository: /svn/x\n",
     "/git/",
     {"r0", "/svn/x", "a0", "c0"}},
    {"repository, basic path in other case",
     "log\nRepository: /SVN/x\n",
     "/svn/",
     {"r0", "/SVN/x", "a0", "c0"}},
    {"repository, cut once at the first occurrence",
     "log\nRepository: /a//a/b\n",
     "/a/",
     {"r0", "/a/b", "a0", "c0"}},
    {"repository, empty value with basic path",
     "log\nRepository: \n",
     "/svn/",
     {"r0", "", "a0", "c0"}},
    {"whole commit",
     "r1234 | hook\nRevision: 1234\nRepository: /var/svn/proj\nAuthor: \njohn\nComment: \nfix\n",
     "/var/svn/",
     {"1234", "proj", "john", "fix<br><br>"}},
};

TEST(CommitScan, FindsTheFourValuesWithAnyLineBreaks) {
  for (const ScanCase& c : kCases) {
    for (const char* line_break : {"\n", "\r", "\r\n"}) {
      // line_break[1] is nonzero only for CR LF, so the trace names which of the three styles
      // failed.
      SCOPED_TRACE(std::string(c.name) + (line_break[0] == '\n' ? " (LF)"
                                          : line_break[1]       ? " (CR LF)"
                                                                : " (CR)"));
      LogLines lines;
      lines.SetText(WithBreaks(c.log, line_break));
      // The text is taken before the scan, so the last check proves the scan only reads the lines.
      const std::string text = lines.Text();
      CommitFields fields = kBefore;
      ScanCommitLog(lines, c.basic_repos_path, fields);
      EXPECT_EQ(fields.Revision, c.after.Revision);
      EXPECT_EQ(fields.Repository, c.after.Repository);
      EXPECT_EQ(fields.Author, c.after.Author);
      EXPECT_EQ(fields.Comment, c.after.Comment);
      EXPECT_EQ(lines.Text(), text);
    }
  }
}

// The second log has only a Revision label, so only Revision changes. Repository, Author and
// Comment keep what the first scan wrote.
TEST(CommitScan, SecondScanKeepsValuesItDoesNotFind) {
  LogLines lines;
  CommitFields fields;
  lines.SetText("log\nRevision: 1\nRepository: r\nAuthor: \nann\nComment: \nfirst\n");
  ScanCommitLog(lines, "", fields);
  lines.SetText("reply\nRevision: 2\n");
  ScanCommitLog(lines, "", fields);
  EXPECT_EQ(fields.Revision, "2");
  EXPECT_EQ(fields.Repository, "r");
  EXPECT_EQ(fields.Author, "ann");
  EXPECT_EQ(fields.Comment, "first<br><br>");
}

}  // namespace
}  // namespace marrowby
