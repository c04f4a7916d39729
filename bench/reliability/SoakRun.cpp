// A long run: many Go actions in one process, through the handlers and a window of this program's
// own, against a local server that answers them in turn with a success, a kept connection,
// chunks, 404, 401 offering Basic, a reset and a close without a reply. Prints the open
// descriptors and resident memory after the first 100 actions and after the last, and every
// outcome that differs from the expected one.
//
//   bench_soak [actions (default 10000)]
//
// Exit code 1 when an outcome differs, the descriptors differ, or resident memory grew by more
// than 1 MiB.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include "delivery/IdHTTP.h"
#include "mainwindow/MainForm.h"
#include "scan/LogLines.h"

namespace marrowby {
namespace {

// The server's answers, in turn. After a kept connection the client closes it at the next post,
// so the counts taken after actions 100 and 10000 (a success and a 404 before them) see no
// connection open.
enum Answer { kKeptOpen, kSuccess, kChunked, kNotFound, kBasicChallenge, kReset, kNoReply };
// Must equal the number of Answer values: the server and Run both take an action's answer as a
// count modulo kAnswers, and kAnswerNames is indexed by Answer.
constexpr int kAnswers = 7;
constexpr std::array<const char*, kAnswers> kAnswerNames = {
    "keep-alive", "success", "chunked", "404", "401 Basic", "reset", "close without reply"};

// 4049 bytes: 47 bytes of labelled lines, 4000 filler bytes and a closing CR LF; a successful
// action must leave exactly this text in the results view.
const std::string kBody =
    "Commit stored\r\nRevision: \r\n42\r\nAuthor: \r\nanna\r\n" + std::string(4000, 'r') + "\r\n";

std::string Hex(std::size_t n) {
  char digits[20];
  std::snprintf(digits, sizeof digits, "%zx", n);
  return digits;
}

// Two data chunks: 0xfa0 covers the first 4000 bytes, and the remaining 49 bytes are sized as "31"
// by Hex; the zero chunk then ends the body.
std::string ChunkedBody() {
  return "fa0\r\n" + kBody.substr(0, 4000) + "\r\n" + Hex(kBody.size() - 4000) + "\r\n" +
         kBody.substr(4000) + "\r\n0\r\n\r\n";
}

// MSG_NOSIGNAL keeps a client that has already closed from raising SIGPIPE; an interrupted send is
// retried, and any other failure or a zero result gives false.
bool SendText(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the request: its head, then as many bytes as its Content-Length.
void ReadRequest(int fd) {
  std::string request;
  // Stays SIZE_MAX until the blank line that ends the head has arrived with a Content-Length
  // before it; without one, reading goes on until the peer closes or recv fails.
  std::size_t wanted = SIZE_MAX;
  char buf[16384];
  while (request.size() < wanted) {
    const ssize_t got = recv(fd, buf, sizeof buf, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    request.append(buf, static_cast<std::size_t>(got));
    const std::size_t end = request.find("\r\n\r\n");
    const std::size_t length = request.find("Content-Length: ");
    if (wanted == SIZE_MAX && end != std::string::npos && length < end) {
      // 16 is the length of "Content-Length: "; stoull stops at the CR after the digits.
      wanted = end + 4 + std::stoull(request.substr(length + 16));
    }
  }
}

// Reads and drops data until the client closes or fails, so a kept connection stays open on the
// server's side until the client ends it.
void WaitForClose(int fd) {
  char buf[4096];
  while (recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

[[noreturn]] void Serve(int listen_fd) {
  // The default action of SIGALRM ends the server child after an hour, even if the parent never
  // kills it.
  alarm(3600);
  const std::string chunked = ChunkedBody();
  for (long n = 0;; ++n) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) _exit(1);
    ReadRequest(fd);
    // The answer follows the count of accepted connections, so it matches the i % kAnswers that
    // Run expects only while each Go action makes exactly one connection.
    switch (static_cast<Answer>(n % kAnswers)) {
      case kKeptOpen:
        SendText(fd, "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: " +
                         std::to_string(kBody.size()) + "\r\n\r\n" + kBody);
        WaitForClose(fd);
        break;
      case kSuccess:
        SendText(fd, "HTTP/1.0 200 OK\r\nSet-Cookie: session=" + std::to_string(n) +
                         "\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" +
                         kBody);
        break;
      case kChunked:
        SendText(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked);
        break;
      case kNotFound:
        SendText(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
        break;
      case kBasicChallenge:
        SendText(fd,
                 "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"commits\"\r\n"
                 "Content-Length: 0\r\n\r\n");
        break;
      case kReset: {
        // SO_LINGER on with a zero timeout makes the close below send a reset instead of an
        // orderly end; the request has been read and no reply is sent.
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        break;
      }
      case kNoReply:
        break;
    }
    close(fd);
  }
}

// The window: the results view is its LogLines; a message box is recorded, not shown.
class SoakForm final : public FormWindow {
 public:
  const LogLines& ResultsLines() override { return lines; }
  void SetResultsText(std::string text) override { lines.SetText(std::move(text)); }
  void LoadResultsFile(const std::string& path) override { lines.LoadFromFile(path); }
  std::string PostFormBody(const std::string& url, FormBody& body) override {
    return http.PostFormBody(url, body);
  }
  // Only the latest message is kept in error_box; check dialogs get a "dialog: " prefix, so they
  // never match an expected error text.
  void ShowCheckDialog(const std::string& text) override { error_box = "dialog: " + text; }
  void ShowErrorBox(const std::string& text) override { error_box = text; }
  void PostEndRequest() noexcept override {}

  LogLines lines;
  IdHTTP http;
  std::string error_box;
};

// Empty for the keep-alive, success and chunked answers, which must fill the results view with
// kBody and show no message.
std::string ExpectedErrorBox(Answer answer) {
  switch (answer) {
    case kNotFound:
      return "HTTP/1.1 404 Not Found.";
    case kBasicChallenge:
      return "HTTP/1.1 401 Unauthorized.";
    case kReset:
      return "Socket Error # 10054\r\nConnection reset by peer.";
    case kNoReply:
      return "Connection Closed Gracefully.";
    default:
      return {};
  }
}

// Counts the entries of /proc/self/fd, skipping "." and "..", less the descriptor that opendir
// itself holds; returns -1 when the folder cannot be opened.
int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count - 1;  // the one opendir holds
}

// Reads /proc/self/status as whitespace-separated tokens, skipping the rest of each line, until it
// reaches the VmRSS: key; its value is in KiB, and -1 means the key was not found.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

int Run(int actions) {
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 lets the kernel choose a free loopback port; getsockname reads it back for the post
  // URL.
  if (listen_fd < 0 ||
      bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd, 16) != 0 ||
      getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::perror("listen");
    return 1;
  }
  const pid_t server = fork();
  if (server < 0) {
    std::perror("fork");
    return 1;
  }
  // The child serves until it is killed and never returns; the parent closes its copy of the
  // listening socket, so only the child accepts connections.
  if (server == 0) Serve(listen_fd);
  close(listen_fd);

  SoakForm form;
  form.State().PostURL = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/commit";
  form.lines.SetText(
      "Commit report\r\nRevision: \r\n41\r\nAuthor: \r\nanna\r\nComment: \r\nsoak\r\n");

  std::array<int, kAnswers> seen{};
  int wrong = 0;
  int fds_first = 0;
  long rss_first = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < actions; ++i) {
    const auto answer = static_cast<Answer>(i % kAnswers);
    form.error_box.clear();
    const std::string before(form.lines.Text());
    ClickGo(form);
    const std::string expected_box = ExpectedErrorBox(answer);
    const bool ok = expected_box.empty()
                        ? form.error_box.empty() && form.lines.Text() == kBody
                        : form.error_box == expected_box && form.lines.Text() == before;
    if (ok) {
      ++seen[answer];
    } else if (++wrong <= 10) {
      std::printf("action %d (%s): error box \"%s\"\n", i + 1, kAnswerNames[answer],
                  form.error_box.c_str());
    }
    // Action 100 (i = 99, and 99 % 7 = 1) gets a plain success, and action 10000 (9999 % 7 = 3)
    // gets a 404; after both of these answers the server closes its side of the connection.
    if (i + 1 == 100) {
      fds_first = OpenDescriptors();
      rss_first = ResidentKiB();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const int fds_last = OpenDescriptors();
  const long rss_last = ResidentKiB();
  kill(server, SIGKILL);
  waitpid(server, nullptr, 0);

  std::printf("actions: %d in %.1f s (%.0f per second)\n", actions, seconds, actions / seconds);
  for (int a = 0; a < kAnswers; ++a) {
    std::printf("  %-20s %d as expected\n", kAnswerNames[a], seen[a]);
  }
  std::printf("outcomes not as expected: %d\n", wrong);
  std::printf("open descriptors after 100: %d, after %d: %d\n", fds_first, actions, fds_last);
  std::printf("resident memory after 100: %ld KiB, after %d: %ld KiB (%+ld KiB)\n", rss_first,
              actions, rss_last, rss_last - rss_first);
  // Steady means the same descriptor count and at most 1024 KiB more resident memory after the
  // last action than after the hundredth.
  const bool steady = fds_first == fds_last && rss_last - rss_first <= 1024;
  std::printf("verdict: %s\n", wrong == 0 && steady ? "steady" : "NOT STEADY");
  return wrong == 0 && steady ? 0 : 1;
}

}  // namespace
}  // namespace marrowby

int main(int argc, char** argv) {
  const int actions = argc > 1 ? std::atoi(argv[1]) : 10000;
  // At least 100 actions run, even when the argument is not a number and atoi gives 0, so the
  // first measurement at action 100 is always taken.
  return marrowby::Run(actions > 100 ? actions : 100);
}
