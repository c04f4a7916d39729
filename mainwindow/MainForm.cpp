/*
 * Start-up fills RunState from marrowby.ini beside the executable, checks the log file and the
 * URL, and loads the log into the results view. The Go action reads that state, so FormCreate must
 * run first. Go scans the results into CommitFields, posts them as a form body that refers to
 * those values, and replaces the results with the reply. CreateMainForm and ClickGo route failures
 * that derive from std::exception to the default error box.
 */
#include "mainwindow/MainForm.h"

#include <exception>
#include <memory>
#include <new>
#include <utility>

#include "mainwindow/ErrorDisplay.h"
#include "platform/AsciiCase.h"
#include "platform/Exceptions.h"
#include "platform/FileTest.h"
#include "platform/Process.h"
#include "platform/Profile.h"

namespace marrowby {

// An absolute or empty value is kept as it is, and "SYSTEM" becomes "system". Any other value is
// joined to the folder: "ca.pem" with "/opt/m/" gives "/opt/m/ca.pem".
std::string HttpsTrust(const std::string& value, const std::string& settings_folder) {
  if (value.empty() || value.front() == '/') return value;
  if (EqualsIgnoringCase(value, kSystemTrust)) return kSystemTrust;
  return settings_folder + value;
}

void FormCreate(FormWindow& window, const ProcessFacts& facts) {
  RunState& state = window.State();
  // The switch must match "/hidden" exactly, letter case included.
  if (facts.first_argument == kHiddenSwitch) state.HiddenMode = true;
  state.AppPath = FolderOf(facts.executable_file_name);

  // Without the executable's folder no settings file is read: the current folder is not trusted to
  // supply one.
  if (!state.AppPath.empty()) {
    const std::string settings = state.AppPath + kSettingsFileName;
    state.PostURL = ReadProfileString(settings, "Settings", "MARROWBYURL");
    state.LogFileName = ReadProfileString(settings, "Settings", "LOGFILE");
    state.BasicReposPath = ReadProfileString(settings, "Settings", "BASIC_REPOS_PATH");
    state.HttpsCA = HttpsTrust(ReadProfileString(settings, "Settings", "HTTPS_CA"), state.AppPath);
  }

  // The log file is checked before the URL. Each failing check shows one dialog, requests the end
  // and returns before anything is loaded.
  if (!LogFileExists(state.LogFileName)) {
    window.ShowCheckDialog("File with logs \"" + state.LogFileName +
                           "\" is not found. Please Check settings.");
    window.PostEndRequest();
    return;
  }
  if (state.PostURL.empty()) {
    window.ShowCheckDialog("MARROWBY_URL is empty. Please Check settings.");
    window.PostEndRequest();
    return;
  }

  window.LoadResultsFile(state.LogFileName);
  // In hidden mode Go runs inside start-up, so its failures reach CreateMainForm's handler.
  if (state.HiddenMode) btn_GoClick(window);
}

namespace {

// Runs when the Go action's guarded part ends, by success or by failure.
class GoCleanUp {
 public:
  // Holds references only. The destructor runs when the Go action returns or throws.
  GoCleanUp(std::unique_ptr<FormBody>& body, FormWindow& window) : body_(body), window_(window) {}
  GoCleanUp(const GoCleanUp&) = delete;
  GoCleanUp& operator=(const GoCleanUp&) = delete;
  ~GoCleanUp() {
    // The body is released before the CommitFields it refers to can change.
    body_.reset();
    if (window_.State().HiddenMode) window_.PostEndRequest();
  }

 private:
  std::unique_ptr<FormBody>& body_;
  FormWindow& window_;
};

}  // namespace

void btn_GoClick(FormWindow& window) {
  RunState& state = window.State();
  ScanCommitLog(window.ResultsLines(), state.BasicReposPath, state.CommitFields);
  auto body = std::make_unique<FormBody>();
  const GoCleanUp clean_up(body, window);
  // The body reads the values where they lie: they outlive it, for it is released before the Go
  // action ends, and a comment of many megabytes is not copied.
  body->AddTextFieldView("Revision", state.CommitFields.Revision);
  body->AddTextFieldView("Repository", state.CommitFields.Repository);
  body->AddTextFieldView("Author", state.CommitFields.Author);
  body->AddTextFieldView("Comment", state.CommitFields.Comment);
  std::string reply = window.PostFormBody(state.PostURL, *body);
  // The reply is moved, so a large body is held only once.
  window.SetResultsText(std::move(reply));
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
  } catch (const std::bad_alloc&) {
    ShowDefaultError(window, messages::kOutOfMemory);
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
