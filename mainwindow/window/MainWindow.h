// The main window: the Go button, the caption "Results:" and the results view, with the HTTP
// client component that it owns. Start-up and the Go action are the toolkit-free handlers of
// mainwindow/MainForm.h; this class only offers them what a window has.
#pragma once

#include <QWidget>
#include <string>

#include "delivery/IdHTTP.h"
#include "mainwindow/MainForm.h"

class QLabel;
class QPushButton;

namespace marrowby {

class ResultsView;

inline constexpr const char* kPublisherAddress = "http://www.example.org";

// Positions and sizes as stored hold for this text height of the form font.
inline constexpr int kStoredTextHeight = 13;

// A stored position or size for the form font's text height: stored * text_height / 13, rounded
// to the nearest whole pixel.
int ScaledToTextHeight(int stored, int text_height);

class Tfrm_Main final : public QWidget, public FormWindow {
 public:
  explicit Tfrm_Main(std::string application_title);
  ~Tfrm_Main() override;

  const LogLines& ResultsLines() override;
  void SetResultsText(std::string text) override;
  void LoadResultsFile(const std::string& path) override;
  std::string PostFormBody(const std::string& url, FormBody& body) override;
  void ShowCheckDialog(const std::string& text) override;
  void ShowErrorBox(const std::string& text) override;
  void PostEndRequest() noexcept override;

  // Shows the window centred on the primary screen and runs the message loop until it ends;
  // returns the loop's exit code (0 when it took the end request).
  int ShowAndRun();

  // The form font's text height, which scales every stored position and size by it over 13.
  int TextHeight() const noexcept { return text_height_; }

  QPushButton* btn_Go = nullptr;
  marrowby::IdHTTP IdHTTP;
  ResultsView* mem_Results = nullptr;
  QLabel* Label1 = nullptr;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int Scaled(int stored) const;
  void TakeEndRequest();

  std::string title_;
  int text_height_ = kStoredTextHeight;
  LogLines lines_;
  bool end_requested_ = false;
  bool loop_running_ = false;
};

// The text of a message as a message box shows it: UTF-8 when it is valid UTF-8, else
// Windows-1251; CR LF line breaks as the toolkit's.
QString MessageBoxText(std::string_view text);

// The last-resort display: a message box captioned "Application Error".
void ShowLastResortBox(const std::string& text);

}  // namespace marrowby
