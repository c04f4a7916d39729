// The texts of the message boxes: the final period, the caption, the last-resort text.
#include <gtest/gtest.h>

#include <stdexcept>

#include "mainwindow/ErrorDisplay.h"
#include "platform/Exceptions.h"

namespace marrowby {
namespace {

// Bytes are compared unsigned against '.' (0x2E). A nonempty message whose last byte is above it,
// such as '/' 0x2F, '0' 0x30, ':' 0x3A, '?' 0x3F, 0x80 or 0xFF, gets a period. A last '.' or any
// byte below it, such as a blank, '!', '"', ')', ',', '-' or a line end, gets none.
TEST(DefaultErrorText, PeriodAfterEveryLastByteAboveThePeriod) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"Read Timeout", "Read Timeout."},
      {"Port 9", "Port 9."},
      {"Socket Error # 10061\r\nConnection refused.",
       "Socket Error # 10061\r\nConnection refused."},
      {"Max line length exceeded.", "Max line length exceeded."},
      {"Failed!", "Failed!"},
      {"ends in a break\r\n", "ends in a break\r\n"},
      {"ends in a blank ", "ends in a blank "},
      {"quoted \"x\"", "quoted \"x\""},
      {"(aside)", "(aside)"},
      {"a,", "a,"},
      {"a-", "a-"},
      {"http://host/", "http://host/."},
      {"colon:", "colon:."},
      {"why?", "why?."},
      {"0", "0."},
      {"cp1251 \xFF", "cp1251 \xFF."},
      {"\x80", "\x80."},
  };
  for (const auto& c : cases) EXPECT_EQ(DefaultErrorText(c.message), c.shown) << c.message;
}

// The title is the base name up to its first period, with its first byte kept and the rest
// lowered: "REPORTER.EXE" gives "Reporter". Periods in folder names do not count, and a base name
// starting with a period gives empty text.
TEST(ApplicationTitle, BaseNameBeforeFirstPeriodRestInLowerCase) {
  const struct {
    const char* executable;
    const char* title;
  } cases[] = {
      {"/opt/tools/REPORTER.EXE", "Reporter"},
      {"/opt/tools/Post.Tool.exe", "Post"},
      {"/usr/lib/marrowby/marrowby", "marrowby"},
      {"/srv/svn/hooks/MarRowBy", "Marrowby"},
      {"/a.b/c.d/Tool", "Tool"},
      {"/srv/.hidden", ""},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplicationTitle(c.executable), c.title) << c.executable;
}

// The address is printed as eight upper-case hex digits, 0x1a2b as 00001A2B, and the message gets
// a period unless it already ends in one or is empty.
TEST(LastResortText, PatternWithItsOwnPeriodRule) {
  const struct {
    const char* class_name;
    CodeLocation where;
    const char* message;
    const char* text;
  } cases[] = {
      {"EIdWS2StubError",
       {"marrowby", 0x1a2b},
       "Error on loading Winsock2 library",
       "Exception EIdWS2StubError in module marrowby at 00001A2B.\r\n"
       "Error on loading Winsock2 library.\r\n"},
      {"Exception",
       {"marrowby-window.so", 0},
       "Ends in a period.",
       "Exception Exception in module marrowby-window.so at 00000000.\r\nEnds in a period.\r\n"},
      // Unlike the default error display, a final "!" or blank still gets the period.
      {"E", {"m", 0xFFFFFFFF}, "Stop!", "Exception E in module m at FFFFFFFF.\r\nStop!.\r\n"},
      {"E", {"m", 16}, "", "Exception E in module m at 00000010.\r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastResortText(c.class_name, c.where, c.message), c.text) << c.message;
  }
}

// Locating the address of a function in this program must give a module name that is a base name
// only, with no '/' in it.
TEST(LastResortText, NamesTheModuleHoldingTheCode) {
  const CodeLocation where = LocateCode(reinterpret_cast<const void*>(&LocateCode));
  EXPECT_FALSE(where.module_name.empty());
  EXPECT_EQ(where.module_name.find('/'), std::string::npos);
}

// The program's own exception kinds are named by kind; other exceptions are named by their C++
// type, namespace included.
TEST(FailureClassName, KindOrCxxType) {
  EXPECT_EQ(FailureClassName(EIdWS2StubError("x")), "EIdWS2StubError");
  EXPECT_EQ(FailureClassName(EIdSocketError(10061)), "EIdSocketError");
  EXPECT_EQ(FailureClassName(std::runtime_error("x")), "std::runtime_error");
}

}  // namespace
}  // namespace marrowby
