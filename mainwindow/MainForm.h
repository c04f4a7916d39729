// The main window's module: the values start-up reads, the commit values of the last scan, the
// creation handler and the Go action. Nothing here depends on a window toolkit: a window (or a run
// without one) offers what the handlers need, these values included, through FormWindow.
#pragma once

#include <string>
#include <string_view>

#include "delivery/FormBody.h"
#include "scan/CommitScan.h"
#include "scan/LogLines.h"

namespace marrowby {

// The values of one run: start-up sets them and each Go scans into CommitFields.
struct RunState {
  bool HiddenMode = false;
  std::string AppPath;
  std::string PostURL;
  std::string LogFileName;
  std::string BasicReposPath;
  // What https posts trust (HTTPS_CA): empty (https refused), "system", or the full path of the
  // authorities' PEM file or hashed folder.
  std::string HttpsCA;
  marrowby::CommitFields CommitFields;
};

// What the main window offers to its handlers.
class FormWindow {
 public:
  virtual ~FormWindow() = default;

  // The run's values, living as long as the window; every run's start-up creates its own window.
  RunState& State() noexcept { return state_; }

  // The results view's content as it stands now, the user's edits included.
  virtual const LogLines& ResultsLines() = 0;
  // Replaces the results view's content (LogLines::SetText; throws as it does). The text is
  // taken over, so that a large reply is held once.
  virtual void SetResultsText(std::string text) = 0;
  // Loads a file into the results view (LogLines::LoadFromFile; throws as it does).
  virtual void LoadResultsFile(const std::string& path) = 0;

  // Posts the form body with the window's HTTP client component; returns the reply body.
  virtual std::string PostFormBody(const std::string& url, FormBody& body) = 0;

  // The modal dialog of the start-up checks: caption "Error", error icon, one OK button.
  virtual void ShowCheckDialog(const std::string& text) = 0;
  // The default error display: a message box with the application title as caption, the error
  // icon and one OK button, showing text as given (see DefaultErrorText).
  virtual void ShowErrorBox(const std::string& text) = 0;

  // Queues the end request; the message loop ends when it takes it, never before the window has
  // been shown.
  virtual void PostEndRequest() noexcept = 0;

 private:
  RunState state_;
};

// What start-up learns from the process.
struct ProcessFacts {
  std::string first_argument;
  std::string executable_file_name;
};

inline constexpr const char* kSettingsFileName = "marrowby.ini";
inline constexpr const char* kHiddenSwitch = "/hidden";
inline constexpr const char* kSystemTrust = "system";

// The HTTPS_CA value as https posts use it: "system" in any letter case is the system's store; a
// relative path is taken from settings_folder (the folder of marrowby.ini, with its final "/").
std::string HttpsTrust(const std::string& value, const std::string& settings_folder);

// Start-up: hidden mode, settings, the two checks, the log, and in hidden mode the Go action.
// Failures leave it (see CreateMainForm).
void FormCreate(FormWindow& window, const ProcessFacts& facts);

// The Go action: scan, post, show the reply. The form body is released and, in hidden mode, the
// end request posted whether or not the post succeeds; a failure then goes on to the caller.
void btn_GoClick(FormWindow& window);

// The window-creation code's call of the creation handler: a failure that leaves it goes to the
// default error display.
void CreateMainForm(FormWindow& window, const ProcessFacts& facts);

// A click on Go as the running window's message handling makes it: a failure goes to the default
// error display.
void ClickGo(FormWindow& window);

// Shows a failure's message in the default error display of window.
void ShowDefaultError(FormWindow& window, std::string_view message);

}  // namespace marrowby
