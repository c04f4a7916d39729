/*
 * Checks the profile reader in two ways. ProfileStringFromText is run over a table of named texts,
 * and ReadProfileString is run over files written to a temp folder. The table pins down the text
 * rules: how sections and keys match, which blanks, quotes and comment lines are dropped, which
 * match wins and where long values are cut. The file tests check that chunked, size-limited
 * reading gives the same answers as text in memory, and that unreadable files give empty text.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/TempFolder.h"

namespace marrowby {
namespace {

struct ProfileCase {
  const char* name;
  // A std::string rather than a C string, so that a case can carry a zero byte inside its text;
  // NulByteKept does this by giving the length 22 explicitly.
  std::string text;
  const char* key;
  std::string expected;
};

// Printed by name: printing the bytes would read the unused room inside the strings.
void PrintTo(const ProfileCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileTextTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileTextTest, ReadsValue) {
  const ProfileCase& c = GetParam();
  // Every case looks in section "Settings" and only the key and text vary; a value that is not
  // found compares as empty text.
  EXPECT_EQ(ProfileStringFromText(c.text, "Settings", c.key), c.expected);
}

// 2990 'a' bytes then ten digits, 3000 bytes in all; the long-value cases, quoted or not, expect
// only its first kProfileValueLimit bytes.
const std::string kLong3000 = std::string(2990, 'a') + "0123456789";

// Each case is named by its name field. EmptyValue shows that an empty value still ends the
// search. OnlyFirstSectionSearched shows that a later section of the same name is never looked at.
// HashIsNotComment shows that a line starting with '#' is an ordinary key named "#LOGFILE".
INSTANTIATE_TEST_SUITE_P(
    Rules, ProfileTextTest,
    ::testing::Values(
        ProfileCase{"EmptyText", "", "LOGFILE", ""},
        ProfileCase{"MissingSection", "[Other]\nLOGFILE=a\n", "LOGFILE", ""},
        ProfileCase{"MissingKey", "[Settings]\nOTHER=a\n", "LOGFILE", ""},
        ProfileCase{"KeyBeforeAnySection", "LOGFILE=a\n[Settings]\n", "LOGFILE", ""},
        ProfileCase{"Plain", "[Settings]\nLOGFILE=/var/log/c.txt\n", "LOGFILE", "/var/log/c.txt"},
        ProfileCase{"NoFinalLineEnd", "[Settings]\nLOGFILE=x", "LOGFILE", "x"},
        ProfileCase{"EmptyValue", "[Settings]\nLOGFILE=\nLOGFILE=b\n", "LOGFILE", ""},
        ProfileCase{"CaseOfNames", "[sETTINGS]\nlogFile=v\n", "LOGFILE", "v"},
        ProfileCase{"CaseOfValueKept", "[Settings]\nLOGFILE=MiXeD\n", "LOGFILE", "MiXeD"},
        ProfileCase{"BlanksDropped", " [ Settings ] \n \t LOGFILE \t=\t a b \t\n", "LOGFILE",
                    "a b"},
        ProfileCase{"CrLf", "[Settings]\r\nLOGFILE=v\r\nX=y\r\n", "LOGFILE", "v"},
        ProfileCase{"DoubleQuotesDropped", "[Settings]\nLOGFILE=\" a \"\n", "LOGFILE", " a "},
        ProfileCase{"SingleQuotesDropped", "[Settings]\nLOGFILE='a'\n", "LOGFILE", "a"},
        ProfileCase{"OneQuoteKept", "[Settings]\nLOGFILE=\"\n", "LOGFILE", "\""},
        ProfileCase{"UnmatchedQuotesKept", "[Settings]\nLOGFILE=\"a'\n", "LOGFILE", "\"a'"},
        ProfileCase{"OpeningQuoteOnlyKept", "[Settings]\nLOGFILE=\"a\n", "LOGFILE", "\"a"},
        ProfileCase{"OnlyOnePairDropped", "[Settings]\nLOGFILE=\"\"a\"\"\n", "LOGFILE", "\"a\""},
        ProfileCase{"CommentLines", "[Settings]\n;LOGFILE=c\n  ; LOGFILE=d\nLOGFILE=e\n", "LOGFILE",
                    "e"},
        ProfileCase{"HashIsNotComment", "[Settings]\n#LOGFILE=c\nLOGFILE=e\n", "#LOGFILE", "c"},
        ProfileCase{"HashAndSemicolonInValue", "[Settings]\nMARROWBYURL=http://h/a;b#c ; d\n",
                    "MARROWBYURL", "http://h/a;b#c ; d"},
        ProfileCase{"FirstKeyWins", "[Settings]\nLOGFILE=1\nlogfile=2\n", "LOGFILE", "1"},
        ProfileCase{"FirstSectionWins", "[Settings]\nLOGFILE=1\n[Settings]\nLOGFILE=2\n", "LOGFILE",
                    "1"},
        ProfileCase{"OnlyFirstSectionSearched", "[Settings]\nA=1\n[Other]\n[Settings]\nLOGFILE=2\n",
                    "LOGFILE", ""},
        ProfileCase{"LineWithoutEqualsIgnored", "[Settings]\nLOGFILE\nLOGFILE=v\n", "LOGFILE", "v"},
        ProfileCase{"KeyPrefixNoMatch", "[Settings]\nLOGFILE2=a\nLOG=b\n", "LOGFILE", ""},
        ProfileCase{"SectionPrefixNoMatch", "[Settings2]\nLOGFILE=a\n", "LOGFILE", ""},
        ProfileCase{"SecondEqualsInValue", "[Settings]\nMARROWBYURL=http://h/?a=b\n", "MARROWBYURL",
                    "http://h/?a=b"},
        ProfileCase{"BackslashesAndHighBytesKept",
                    "[Settings]\nLOGFILE=C:\\logs\\n\\t\xC0\xFF\x98\n", "LOGFILE",
                    "C:\\logs\\n\\t\xC0\xFF\x98"},
        ProfileCase{"NulByteKept", std::string("[Settings]\nLOGFILE=a\0b\n", 22), "LOGFILE",
                    std::string("a\0b", 3)},
        ProfileCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[Settings]\nLOGFILE=v\n", "LOGFILE", "v"},
        ProfileCase{"LongValueCut", "[Settings]\nLOGFILE=" + kLong3000 + "\n", "LOGFILE",
                    kLong3000.substr(0, kProfileValueLimit)},
        ProfileCase{"LongQuotedValueCut", "[Settings]\nLOGFILE=\"" + kLong3000 + "\"\n", "LOGFILE",
                    kLong3000.substr(0, kProfileValueLimit)},
        ProfileCase{"LongKeyNoMatch", "[Settings]\nLOGFILE" + kLong3000 + "=a\n", "LOGFILE", ""}),
    [](const auto& info) { return info.param.name; });

// A file whose lines fall across the reader's 64 KiB read chunks at every offset gives the same
// answer as the text in memory.
TEST(ReadProfileString, LinesAcrossReadChunks) {
  const testing::TempFolder folder;
  const std::string file = folder.Str() + "/marrowby.ini";
  for (int shift = 0; shift < 48; ++shift) {
    // The header and ';' take 12 bytes and the comment 65500 + shift, so the key line starts at
    // byte 65514 + shift. At shift 0 the 65536 boundary falls 22 bytes into the line, inside the
    // quoted path; at 22 it falls on the line's first byte, at 23 between CR and LF, and from 25
    // on inside the comment.
    const std::string text = "[Settings]\n;" + std::string(65536 - 36 + shift, 'x') +
                             "\r\n  LOGFILE = \"/var/log/commit.txt\" \r\nX=y\n";
    // Binary mode keeps the CR LF pairs unchanged; the temporary stream is closed at the end of
    // the statement, before the read.
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(ReadProfileString(file, "Settings", "LOGFILE"), "/var/log/commit.txt")
        << "shift " << shift;
  }
}

TEST(ReadProfileString, MissingOrUnreadableFileGivesEmptyText) {
  const testing::TempFolder folder;
  EXPECT_EQ(ReadProfileString(folder.Str() + "/none.ini", "Settings", "LOGFILE"), "");
  // The temp folder itself is a directory, not a readable profile.
  EXPECT_EQ(ReadProfileString(folder.Str(), "Settings", "LOGFILE"), "");
  EXPECT_EQ(ReadProfileString("", "Settings", "LOGFILE"), "");
  // /dev/zero never ends and holds no section; the reader must still return, with empty text.
  EXPECT_EQ(ReadProfileString("/dev/zero", "Settings", "LOGFILE"), "");
}

// Sparse files: a key at the start of a gigabyte is found; a section behind the reader's limit of
// 64 MiB is not reached, and a key line that the limit cuts is not taken as a shorter value.
TEST(ReadProfileString, HugeFileIsReadOnlyAsFarAsNeeded) {
  const testing::TempFolder folder;
  const struct {
    const char* name;
    std::streamoff gap;  // where the second piece of text starts
    const char* expected;
  } cases[] = {
      {"first.ini", 1LL << 30, "a"},
      {"behind.ini", 1LL << 30, ""},
      {"cut.ini", (64LL << 20) - 12, ""},
  };
  for (const auto& c : cases) {
    const std::string file = folder.Str() + "/" + c.name;
    {
      std::ofstream out(file, std::ios::binary);
      // Only first.ini gets a key right after the header; in the other two files the only key line
      // is the one written at the gap.
      out << "[Settings]\n" << (c.expected[0] != '\0' ? "LOGFILE=a\n" : "");
      // Seeking past the end leaves a hole that reads back as zero bytes. For cut.ini the second
      // piece starts 12 bytes before 64 MiB: its newline and "LOGFILE=" take 9 of them, so only
      // "012" of the value lies inside the limit, and the expected empty text shows that the cut
      // line is not taken.
      out.seekp(c.gap);
      out << "\nLOGFILE=0123456789abcdef\n";
    }
    EXPECT_EQ(ReadProfileString(file, "Settings", "LOGFILE"), c.expected) << c.name;
    // Each gigabyte-sized file is removed before the next is written.
    std::remove(file.c_str());
  }
}

}  // namespace
}  // namespace marrowby
