// The main window of a run without a display: the results view is its LogLines alone, and every
// message box or dialog is one line on standard error ("<caption>: <text>") that is answered at
// once, as if OK had been pressed.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

#include "delivery/IdHTTP.h"
#include "mainwindow/MainForm.h"

namespace marrowby {

class HeadlessForm final : public FormWindow {
 public:
  explicit HeadlessForm(std::string application_title, std::FILE* messages = stderr);

  const LogLines& ResultsLines() override { return lines_; }
  void SetResultsText(std::string text) override { lines_.SetText(std::move(text)); }
  void LoadResultsFile(const std::string& path) override { lines_.LoadFromFile(path); }
  std::string PostFormBody(const std::string& url, FormBody& body) override;
  void ShowCheckDialog(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  // Nothing waits for it: the run ends when start-up returns.
  void PostEndRequest() noexcept override { end_requested_ = true; }

  bool EndRequested() const noexcept { return end_requested_; }

 private:
  void Write(const std::string& caption, const std::string& text);

  std::string title_;
  std::FILE* messages_;
  LogLines lines_;
  marrowby::IdHTTP IdHTTP;
  bool end_requested_ = false;
};

}  // namespace marrowby
