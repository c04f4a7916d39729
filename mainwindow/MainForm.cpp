#include "mainwindow/MainForm.h"

#include <exception>
#include <memory>

#include "mainwindow/ErrorDisplay.h"
#include "platform/Exceptions.h"
#include "platform/FileTest.h"
#include "platform/Process.h"
#include "platform/Profile.h"

namespace marrowby {

namespace MainForm {

bool HiddenMode = false;
std::string AppPath;
std::string PostURL;
std::string LogFileName;
std::string BasicReposPath;
marrowby::CommitFields CommitFields;

void ClearValues() {
  HiddenMode = false;
  AppPath.clear();
  PostURL.clear();
  LogFileName.clear();
  BasicReposPath.clear();
  CommitFields = {};
}

}  // namespace MainForm

void FormCreate(FormWindow& window, const ProcessFacts& facts) {
  if (facts.first_argument == kHiddenSwitch) MainForm::HiddenMode = true;
  MainForm::AppPath = FolderOf(facts.executable_file_name);

  // Without the executable's folder no settings file is read: the current folder is not trusted to
  // supply one.
  if (!MainForm::AppPath.empty()) {
    const std::string settings = MainForm::AppPath + kSettingsFileName;
    MainForm::PostURL = ReadProfileString(settings, "Settings", "MARROWBYURL");
    MainForm::LogFileName = ReadProfileString(settings, "Settings", "LOGFILE");
    MainForm::BasicReposPath = ReadProfileString(settings, "Settings", "BASIC_REPOS_PATH");
  }

  if (!LogFileExists(MainForm::LogFileName)) {
    window.ShowCheckDialog("File with logs \"" + MainForm::LogFileName +
                           "\" is not found. Please Check settings.");
    window.PostEndRequest();
    return;
  }
  if (MainForm::PostURL.empty()) {
    window.ShowCheckDialog("MARROWBY_URL is empty. Please Check settings.");
    window.PostEndRequest();
    return;
  }

  window.LoadResultsFile(MainForm::LogFileName);
  if (MainForm::HiddenMode) btn_GoClick(window);
}

namespace {

// Runs when the Go action's guarded part ends, by success or by failure.
class GoCleanUp {
 public:
  GoCleanUp(std::unique_ptr<FormBody>& body, FormWindow& window) : body_(body), window_(window) {}
  GoCleanUp(const GoCleanUp&) = delete;
  GoCleanUp& operator=(const GoCleanUp&) = delete;
  ~GoCleanUp() {
    body_.reset();
    if (MainForm::HiddenMode) window_.PostEndRequest();
  }

 private:
  std::unique_ptr<FormBody>& body_;
  FormWindow& window_;
};

}  // namespace

void btn_GoClick(FormWindow& window) {
  ScanCommitLog(window.ResultsLines(), MainForm::BasicReposPath, MainForm::CommitFields);
  auto body = std::make_unique<FormBody>();
  const GoCleanUp clean_up(body, window);
  body->AddTextField("Revision", MainForm::CommitFields.Revision);
  body->AddTextField("Repository", MainForm::CommitFields.Repository);
  body->AddTextField("Author", MainForm::CommitFields.Author);
  body->AddTextField("Comment", MainForm::CommitFields.Comment);
  const std::string reply = window.PostFormBody(MainForm::PostURL, *body);
  window.SetResultsText(reply);
}

void ShowDefaultError(FormWindow& window, std::string_view message) {
  window.ShowErrorBox(DefaultErrorText(message));
}

namespace {

template <typename Handler>
void ShowingFailures(FormWindow& window, Handler&& handler) {
  try {
    handler();
  } catch (const Exception& failure) {
    ShowDefaultError(window, failure.Message());
  } catch (const std::exception& failure) {
    ShowDefaultError(window, failure.what());
  }
}

}  // namespace

void CreateMainForm(FormWindow& window, const ProcessFacts& facts) {
  ShowingFailures(window, [&] { FormCreate(window, facts); });
}

void ClickGo(FormWindow& window) {
  ShowingFailures(window, [&] { btn_GoClick(window); });
}

}  // namespace marrowby
