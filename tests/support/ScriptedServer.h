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
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TlsPeer.h"

namespace marrowby::testing {

struct Action {
  enum class Kind { kReadRequest, kSend, kWait, kClose, kReset, kDrop, kRenegotiate };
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
// Closes as Close does, but over TLS without a close notice first (Close sends one).
Action Drop();
// Over TLS 1.2: asks the client to renegotiate the session.
Action Renegotiate();

using Script = std::vector<Action>;

class ScriptedServer {
 public:
  // One script per connection, in the order the connections are accepted. port 0 takes an
  // ephemeral port; throws std::runtime_error when the port cannot be had.
  explicit ScriptedServer(std::vector<Script> scripts, int port = 0);
  // The same over TLS: each connection is first given a handshake with identity.
  ScriptedServer(std::vector<Script> scripts, TlsIdentity identity);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const noexcept { return port_; }
  // "http://127.0.0.1:<port>" followed by path ("https://" over TLS).
  std::string Url(std::string_view path = "/") const;

  // Connections accepted so far.
  int Accepted() const noexcept { return accepted_; }

  // The requests read so far, in order.
  std::vector<std::string> Requests() const;

  // Over TLS: the reads of a request that ended at the client's close notice.
  int CloseNotices() const noexcept { return close_notices_; }

  // Connections from this process to the server that are still open on the client side.
  int OpenClientConnections() const;

  // Waits until every script has been played, at most limit; false when the limit expired.
  bool WaitDone(std::chrono::milliseconds limit) const;

 private:
  void Start(std::vector<Script> scripts, int port);
  void Serve(std::vector<Script> scripts);
  void Play(int fd, const Script& script);
  // Reads one request: its head, then the body its Content-Length announces (both bounded).
  // Over TLS, tls is the session on fd (else nullptr).
  std::string ReadOneRequest(int fd, TlsPeer* tls);
  static void SendBytes(int fd, std::string_view bytes, TlsPeer* tls);
  // Ends the sending side, reads on (bounded) until the client closes, then closes fd.
  void CloseGracefully(int fd) const;
  // Waits for fd to get one of events, at most ms; false on expiry or when stopping.
  bool WaitFor(int fd, short events, int ms) const;

  std::optional<TlsIdentity> tls_;
  int listen_fd_ = -1;
  int stop_fd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<int> accepted_{0};
  std::atomic<int> close_notices_{0};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace marrowby::testing
