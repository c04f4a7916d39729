// A scripted HTTP server for tests, on 127.0.0.1 at an ephemeral port. It accepts connections one
// after another and plays one script of actions on each: read a request, send bytes, wait, close,
// reset. The requests it reads are recorded byte for byte. Every wait is bounded; the server stops
// by itself when it is destroyed.
//
//   ScriptedServer server({{ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nhi"), Close()}});
//   ... post to server.Url("/path") ...
//   EXPECT_EQ(server.Requests().at(0), expected_request);
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace marrowby::testing {

struct Action {
  enum class Kind { kReadRequest, kSend, kWait, kClose, kReset };
  Kind kind;
  std::string bytes;
  int ms = 0;
};

// Reads one request (head up to its empty line, then as many bytes as its Content-Length says)
// and records it. A script without it never reads.
Action ReadRequest();
// Sends bytes as they are, in one write.
Action Send(std::string bytes);
// Keeps the connection as it is for ms milliseconds, reading nothing.
Action Wait(int ms);
// Closes gracefully: ends the sending side, then waits (bounded) for the client to close. A
// script that ends without Close or Reset closes this way.
Action Close();
// Closes abortively: the client gets a reset.
Action Reset();

using Script = std::vector<Action>;

class ScriptedServer {
 public:
  // One script per connection, in the order the connections are accepted. port 0 takes an
  // ephemeral port; throws std::runtime_error when the port cannot be had.
  explicit ScriptedServer(std::vector<Script> scripts, int port = 0);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" followed by path.
  std::string Url(std::string_view path = "/") const;

  // Connections accepted so far.
  int Accepted() const noexcept { return accepted_; }

  // The requests read so far, in order.
  std::vector<std::string> Requests() const;

  // Connections from this process to the server that are still open on the client side.
  int OpenClientConnections() const;

  // Waits until every script has been played, at most limit; false when the limit expired.
  bool WaitDone(std::chrono::milliseconds limit) const;

 private:
  void Serve(std::vector<Script> scripts);
  void Play(int fd, const Script& script);
  // Reads one request: its head, then the body its Content-Length announces (both bounded).
  std::string ReadOneRequest(int fd) const;
  static void SendBytes(int fd, std::string_view bytes);
  // Ends the sending side, reads on (bounded) until the client closes, then closes fd.
  void CloseGracefully(int fd) const;
  // Waits for fd to get one of events, at most ms; false on expiry or when stopping.
  bool WaitFor(int fd, short events, int ms) const;

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<int> accepted_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace marrowby::testing
