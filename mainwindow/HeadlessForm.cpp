/*
 * Runs the main window without a display. Posts go through the form's own IdHTTP, which is given
 * the run's HTTPS trust first. Each dialog or message box is written as one "caption: text" line
 * to the messages stream and flushed at once.
 */
#include "mainwindow/HeadlessForm.h"

#include <utility>

#include "mainwindow/ErrorDisplay.h"

namespace marrowby {

HeadlessForm::HeadlessForm(std::string application_title, std::FILE* messages)
    : title_(std::move(application_title)), messages_(messages) {}

std::string HeadlessForm::PostFormBody(const std::string& url, FormBody& body) {
  // The trust is set on every post, because FormCreate fills HttpsCA only after the form is built.
  IdHTTP.SetHttpsTrust(State().HttpsCA);
  return IdHTTP.PostFormBody(url, body);
}

void HeadlessForm::ShowCheckDialog(const std::string& text) {
  Write(kCheckDialogCaption, text);
}

void HeadlessForm::ShowErrorBox(const std::string& text) {
  Write(title_, text);
}

void HeadlessForm::Write(const std::string& caption, const std::string& text) {
  std::string line = caption + ": " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), messages_);
  // Flushed so that each line shows at once, even when the process ends soon after.
  std::fflush(messages_);
}

}  // namespace marrowby
