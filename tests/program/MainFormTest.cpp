// Start-up and the Go action through a fake window: what the user would see, in which order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <ostream>

#include "mainwindow/MainForm.h"
#include "tests/program/FakeForm.h"

#include "tests/support/TempFolder.h"

namespace marrowby::testing {
namespace {

namespace fs = std::filesystem;

// Port 9 on loopback; the fake form never connects, so this URL only appears in the "post "
// events.
constexpr const char* kUrl = "http://127.0.0.1:9/commit";
// CR LF line ends; the author and the comment sit on the line after their labels. Posts send
// Repository as the full path unless BASIC_REPOS_PATH is set, and add "<br><br>" to the comment.
constexpr const char* kLog =
    "Commit report\r\n"
    "Revision: 42\r\n"
    "Repository: /srv/svn/tools\r\n"
    "Author: \r\n"
    "alice\r\n"
    "Comment: \r\n"
    "Fix the build\r\n";

// Replaces every "{dir}" in text by dir.
std::string Expand(std::string text, const std::string& dir) {
  for (auto at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at)) {
    text.replace(at, 5, dir);
  }
  return text;
}

class StartUp : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    // Binary mode keeps the CR LF pairs of the texts unchanged.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  // Start-up as the window-creation code runs it, the executable lying in the temp folder.
  void Start(FakeForm& form, const std::string& first_argument) {
    // The second argument is the executable's path; the settings file is looked for in its folder,
    // which becomes AppPath.
    CreateMainForm(form, {first_argument, dir_ + "/marrowby"});
  }

  // Declared before dir_, so it is built first, and dir_ is initialised from it.
  const TempFolder folder_;
  const std::string dir_ = folder_.Str();
};

struct StartCase {
  const char* name;
  const char* first_argument;
  const char* settings;  // nullptr: no settings file; "{dir}" is the executable's folder
  // kReplyTooLarge scripts a good reply but makes putting it in the view fail; kOutOfMemory makes
  // the post throw std::bad_alloc.
  enum Reply { kNoPost, kReplyOk, kReplyRefused, kReplyTooLarge, kOutOfMemory } reply;
  std::vector<std::string> events;  // an event ending in "*" is compared by its start
  // When true, the view must hold kLog and the view field is ignored, so it may be nullptr.
  bool view_holds_log;
  const char* view;  // otherwise
};

const char kGoodSettings[] =
    "[Settings]\nMARROWBYURL=http://127.0.0.1:9/commit\nLOGFILE={dir}/commit.log\n";

// Order is the point of most rows. In hidden mode a failed post records the end request before the
// error box, while a load failure shows its box and never asks to end. With no settings file the
// log name is empty, so the first dialog names "".
const StartCase kStartCases[] = {
    {"NoSettingsFileFailsCheck1Only",
     "/hidden",
     nullptr,
     StartCase::kNoPost,
     {"dialog: File with logs \"\" is not found. Please Check settings.", "end request"},
     false,
     ""},
    {"MissingLogFailsCheck1",
     "",
     "[Settings]\nMARROWBYURL=http://x/\nLOGFILE={dir}/gone.log\n",
     StartCase::kNoPost,
     {"dialog: File with logs \"{dir}/gone.log\" is not found. Please Check settings.",
      "end request"},
     false,
     ""},
    {"FolderFailsCheck1",
     "",
     "[Settings]\nMARROWBYURL=http://x/\nLOGFILE={dir}\n",
     StartCase::kNoPost,
     {"dialog: File with logs \"{dir}\" is not found. Please Check settings.", "end request"},
     false,
     ""},
    {"EmptyUrlFailsCheck2",
     "/hidden",
     "[Settings]\nLOGFILE={dir}/commit.log\n",
     StartCase::kNoPost,
     {"dialog: MARROWBY_URL is empty. Please Check settings.", "end request"},
     false,
     ""},
    // A pattern passes the file test but cannot be opened: the window stays open, no end request.
    {"LoadFailureShownWithoutEndRequest",
     "/hidden",
     "[Settings]\nMARROWBYURL=http://x/\nLOGFILE={dir}/commit.lo?\n",
     StartCase::kNoPost,
     {"load", "error box: Cannot open file \"{dir}/commit.lo?\"*"},
     false,
     ""},
    {"NormalModeLoadsLog", "", kGoodSettings, StartCase::kNoPost, {"load"}, true, nullptr},
    {"OtherFirstArgumentIsNormalMode",
     "/HIDDEN",
     kGoodSettings,
     StartCase::kNoPost,
     {"load"},
     true,
     nullptr},
    {"HiddenModePostsAndEnds",
     "/hidden",
     kGoodSettings,
     StartCase::kReplyOk,
     {"load", "post http://127.0.0.1:9/commit", "set text", "end request"},
     false,
     "Thanks\r\n"},
    {"HiddenModeFailedPostEndsThenShows",
     "/hidden",
     kGoodSettings,
     StartCase::kReplyRefused,
     {"load", "post http://127.0.0.1:9/commit", "end request",
      "error box: HTTP/1.1 500 Internal Server Error."},
     true,
     nullptr},
    {"HiddenModeReplyTooLargeEndsThenShows",
     "/hidden",
     kGoodSettings,
     StartCase::kReplyTooLarge,
     {"load", "post http://127.0.0.1:9/commit", "set text failed", "end request",
      "error box: Text exceeds memo capacity."},
     true,
     nullptr},
    // An allocation that fails is shown in its own words, like any failure.
    {"HiddenModeOutOfMemoryEndsThenShows",
     "/hidden",
     kGoodSettings,
     StartCase::kOutOfMemory,
     {"load", "post http://127.0.0.1:9/commit", "end request", "error box: Out of memory."},
     true,
     nullptr},
};

void PrintTo(const StartCase& c, std::ostream* out) {
  *out << c.name;
}

class StartUpOutcome : public StartUp, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartUpOutcome, EventsInOrder) {
  const StartCase& c = GetParam();
  if (c.settings != nullptr) Write("marrowby.ini", Expand(c.settings, dir_));
  Write("commit.log", kLog);
  FakeForm form;
  // Only the too-large case makes SetResultsText throw; the post itself succeeds there.
  form.set_text_fails = c.reply == StartCase::kReplyTooLarge;
  if (c.reply == StartCase::kReplyOk || c.reply == StartCase::kReplyTooLarge) {
    form.replies.push_back([] { return std::string("Thanks\n"); });
  } else if (c.reply == StartCase::kOutOfMemory) {
    form.replies.push_back([]() -> std::string { throw std::bad_alloc(); });
  } else if (c.reply == StartCase::kReplyRefused) {
    form.replies.push_back([]() -> std::string {
      throw EIdHTTPProtocolException("HTTP/1.1 500 Internal Server Error", 500, "oops");
    });
  }

  Start(form, c.first_argument);

  // ASSERT, so that the indexing below stays inside form.events when the counts differ.
  ASSERT_EQ(form.events.size(), c.events.size()) << ::testing::PrintToString(form.events);
  for (std::size_t i = 0; i < c.events.size(); ++i) {
    const std::string expected = Expand(c.events[i], dir_);
    // A final '*' compares only the text before it, since the load failure's message goes on past
    // its fixed start.
    if (expected.back() == '*') {
      EXPECT_EQ(form.events[i].substr(0, expected.size() - 1),
                expected.substr(0, expected.size() - 1));
    } else {
      EXPECT_EQ(form.events[i], expected);
    }
  }
  // In the successful hidden run the reply "Thanks" plus LF is shown as "Thanks" plus CR LF.
  EXPECT_EQ(form.lines.Text(), c.view_holds_log ? std::string(kLog) : std::string(c.view));
  // Hidden mode is set only by the exact first argument "/hidden"; "/HIDDEN" is normal mode.
  EXPECT_EQ(form.State().HiddenMode, std::string(c.first_argument) == "/hidden");
  if (c.reply != StartCase::kNoPost) {
    // kGoodSettings has no BASIC_REPOS_PATH, so the repository goes out as the full path taken
    // from the log.
    const std::vector<std::string> fields = {"Revision=42", "Repository=/srv/svn/tools",
                                             "Author=alice", "Comment=Fix the build<br><br>"};
    ASSERT_EQ(form.posted.size(), 1u);
    EXPECT_EQ(form.posted[0], fields);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StartUpOutcome, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartUp, SettingsAreReadOnceFromBesideTheExecutable) {
  Write("marrowby.ini", Expand("[Settings]\nMARROWBYURL=" + std::string(kUrl) +
                                   "\nLOGFILE={dir}/commit.log\nBASIC_REPOS_PATH=/srv/svn/\n",
                               dir_));
  Write("commit.log", kLog);
  FakeForm form;
  Start(form, "");
  // AppPath is the executable's folder with a trailing '/'.
  EXPECT_EQ(form.State().AppPath, dir_ + "/");
  EXPECT_EQ(form.State().PostURL, kUrl);
  EXPECT_EQ(form.State().LogFileName, dir_ + "/commit.log");
  EXPECT_EQ(form.State().BasicReposPath, "/srv/svn/");
}

// The key name's case does not matter, and the keyword system is lowered. An absolute path is
// kept, while a relative one, quotes dropped, is joined to the executable's folder. "./system"
// counts as a relative path, not the keyword.
TEST_F(StartUp, HttpsTrustIsReadBesideTheOtherSettings) {
  struct Row {
    const char* line;  // the HTTPS_CA line of the settings file, if any
    std::string trust;
  } rows[] = {
      {"", ""},
      {"HTTPS_CA=\n", ""},
      {"https_ca = system\n", "system"},
      {"HTTPS_CA=SYSTEM\n", "system"},
      {"HTTPS_CA=/etc/company/ca.pem\n", "/etc/company/ca.pem"},
      {"HTTPS_CA=\"certs/ca.pem\"\n", dir_ + "/certs/ca.pem"},
      {"HTTPS_CA=./system\n", dir_ + "/./system"},
  };
  Write("commit.log", kLog);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    Write("marrowby.ini", Expand(std::string(kGoodSettings) + row.line, dir_));
    FakeForm form;
    Start(form, "");
    EXPECT_EQ(form.State().HttpsCA, row.trust);
    // Adding the HTTPS_CA line leaves the other settings read as before.
    EXPECT_EQ(form.State().PostURL, kUrl);
  }
}

TEST_F(StartUp, NoSettingsFromTheCurrentFolderWhenTheExecutablesFolderIsUnknown) {
  Write("marrowby.ini", Expand(kGoodSettings, dir_));
  Write("commit.log", kLog);
  // getcwd with a null buffer allocates the name, which is freed below after the folder is
  // restored.
  char* previous = getcwd(nullptr, 0);
  ASSERT_NE(previous, nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  // Neither an empty path nor a bare name has a folder, so the good settings file in the current
  // folder is not read and the first check fails on an empty log name.
  for (const char* executable : {"", "marrowby"}) {
    SCOPED_TRACE(executable);
    FakeForm form;
    CreateMainForm(form, {"/hidden", executable});
    EXPECT_EQ(form.events, (std::vector<std::string>{
                               "dialog: File with logs \"\" is not found. Please Check settings.",
                               "end request"}));
    EXPECT_EQ(form.State().PostURL, "");
    EXPECT_EQ(form.State().BasicReposPath, "");
  }
  EXPECT_EQ(chdir(previous), 0);
  std::free(previous);
}

// The second Go takes Revision 43 from the reply now in the view. Repository, Author and Comment,
// which the reply lacks, keep the values from the log, and BASIC_REPOS_PATH cuts "/srv/svn/" off
// the repository.
TEST_F(StartUp, SecondGoScansTheReplyAndKeepsWhatItLacks) {
  Write("marrowby.ini", Expand("[Settings]\nMARROWBYURL=" + std::string(kUrl) +
                                   "\nLOGFILE={dir}/commit.log\nBASIC_REPOS_PATH=/srv/svn/\n",
                               dir_));
  Write("commit.log", kLog);
  FakeForm form;
  // Replies are used in order, one per post.
  form.replies.push_back([] { return std::string("Stored\nRevision: 43\n"); });
  form.replies.push_back([] { return std::string("Stored again"); });
  Start(form, "");

  ClickGo(form);
  // The reply's LF line ends are shown as CR LF; the second reply, which has none, is shown
  // unchanged.
  EXPECT_EQ(form.lines.Text(), "Stored\r\nRevision: 43\r\n");
  ClickGo(form);

  ASSERT_EQ(form.posted.size(), 2u);
  EXPECT_EQ(form.posted[0],
            (std::vector<std::string>{"Revision=42", "Repository=tools", "Author=alice",
                                      "Comment=Fix the build<br><br>"}));
  EXPECT_EQ(form.posted[1],
            (std::vector<std::string>{"Revision=43", "Repository=tools", "Author=alice",
                                      "Comment=Fix the build<br><br>"}));
  EXPECT_EQ(form.lines.Text(), "Stored again");
  // Normal mode, so no end request follows either Go.
  EXPECT_EQ(form.events, (std::vector<std::string>{"load", std::string("post ") + kUrl, "set text",
                                                   std::string("post ") + kUrl, "set text"}));
}

TEST_F(StartUp, FailingGoLeavesTheViewAndShowsTheFailure) {
  Write("marrowby.ini", Expand(kGoodSettings, dir_));
  Write("commit.log", kLog);
  FakeForm form;
  form.replies.push_back([]() -> std::string { throw EIdSocketError(10061); });
  form.replies.push_back([]() -> std::string { throw EIdUnknownProtocol(""); });
  Start(form, "");
  // Cleared so that only the events of the two Go actions are counted.
  form.events.clear();

  ClickGo(form);
  ClickGo(form);

  // A failed post leaves both the view and the revision as the log gave them.
  EXPECT_EQ(form.lines.Text(), kLog);
  EXPECT_EQ(form.State().CommitFields.Revision, "42");
  ASSERT_EQ(form.events.size(), 4u);
  EXPECT_EQ(form.events[0], std::string("post ") + kUrl);
  // The socket error's text ends in "." and so gets no second one.
  EXPECT_EQ(form.events[1], "error box: Socket Error # 10061\r\nConnection refused.");
  EXPECT_EQ(form.events[1].back(), '.');
  // The second failure has an empty message, which gets no period, so the box text is empty.
  EXPECT_EQ(form.events[3], "error box: ");
}

TEST_F(StartUp, GoFailureLeavesTheGoActionAfterItsCleanUp) {
  Write("marrowby.ini", Expand(kGoodSettings, dir_));
  Write("commit.log", kLog);
  FakeForm form;
  form.replies.push_back([]() -> std::string { throw EIdReadTimeout(messages::kReadTimeout); });
  Start(form, "");
  // Set after start-up, so start-up itself runs in normal mode and posts nothing; only the Go
  // action runs hidden.
  form.State().HiddenMode = true;
  form.events.clear();

  // Unlike ClickGo above, btn_GoClick lets the failure out of the call, and the end request is
  // recorded before it leaves.
  EXPECT_THROW(btn_GoClick(form), EIdReadTimeout);
  EXPECT_EQ(form.events, (std::vector<std::string>{std::string("post ") + kUrl, "end request"}));
}

}  // namespace
}  // namespace marrowby::testing
