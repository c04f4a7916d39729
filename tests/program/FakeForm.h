// A main window for the handlers' tests: records what the handlers ask of it, in order, and plays
// scripted replies to the posts.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mainwindow/MainForm.h"
#include "platform/Exceptions.h"

namespace marrowby::testing {

// The four fields of a posted body, as "Name=value" in their order.
inline std::vector<std::string> PostedFields(const std::string& body, const std::string& boundary) {
  std::vector<std::string> fields;
  const std::string delimiter = "--" + boundary + "\r\n";
  const std::string name_start = "Content-Disposition: form-data; name=\"";
  for (std::size_t at = body.find(delimiter); at != std::string::npos;
       at = body.find(delimiter, at + 1)) {
    const std::size_t name = body.find(name_start, at) + name_start.size();
    const std::size_t name_end = body.find('"', name);
    const std::size_t value = name_end + 5;  // "\"\r\n\r\n"
    std::size_t value_end = body.find("\r\n--" + boundary, value);
    // The closing delimiter follows the last value's own line end.
    if (body.compare(value_end + 4 + boundary.size(), 2, "--") == 0) value_end -= 2;
    fields.push_back(body.substr(name, name_end - name) + "=" +
                     body.substr(value, value_end - value));
  }
  return fields;
}

class FakeForm final : public FormWindow {
 public:
  // A post returns what the next reply returns, or throws what it throws.
  std::deque<std::function<std::string()>> replies;
  bool set_text_fails = false;

  std::vector<std::string> events;
  std::vector<std::vector<std::string>> posted;  // the fields of each post
  LogLines lines;

  const LogLines& ResultsLines() override { return lines; }
  void SetResultsText(std::string text) override {
    if (set_text_fails) {
      events.push_back("set text failed");
      throw EInvalidOperation(messages::kTextExceedsCapacity);
    }
    lines.SetText(std::move(text));
    events.push_back("set text");
  }
  void LoadResultsFile(const std::string& path) override {
    events.push_back("load");
    lines.LoadFromFile(path);
  }
  std::string PostFormBody(const std::string& url, FormBody& body) override {
    events.push_back("post " + url);
    std::string bytes;
    char block[1000];
    for (std::size_t n; (n = body.Read(block, sizeof block)) > 0;) bytes.append(block, n);
    posted.push_back(PostedFields(bytes, body.Boundary()));
    if (replies.empty()) throw Exception("no reply scripted");
    auto reply = std::move(replies.front());
    replies.pop_front();
    return reply();
  }
  void ShowCheckDialog(const std::string& text) override { events.push_back("dialog: " + text); }
  void ShowErrorBox(const std::string& text) override { events.push_back("error box: " + text); }
  void PostEndRequest() noexcept override { events.push_back("end request"); }
};

}  // namespace marrowby::testing
