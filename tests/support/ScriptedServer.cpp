/*
 * A loopback test server that plays one script per accepted connection on a background thread,
 * over plain TCP or TLS. Scripts are lists of Actions made by the free functions. An action reads
 * one HTTP request (kept for Requests()), sends bytes, pauses, closes cleanly, drops, resets, or
 * asks for TLS renegotiation. Start listens and launches Serve. The destructor signals an eventfd
 * that every WaitFor also watches, then joins the thread. requests_ is shared with the test thread
 * under mutex_. done_ is set when serving ends, and WaitDone polls it.
 */
#include "tests/support/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace marrowby::testing {

namespace {

// No single wait of the server lasts longer than this.
constexpr int kLongestWaitMs = 10000;
// A request body larger than this is not recorded in full.
constexpr std::size_t kLargestRequest = std::size_t{64} * 1024 * 1024;

// ASCII-only lowering, so the result does not depend on the locale.
char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The Content-Length of a request head; 0 when it has none.
std::size_t ContentLength(const std::string& head) {
  // getline splits on LF only, so each line keeps its CR, which stoull stops at. stoull also skips
  // the blank after the colon. The name is not trimmed, so "Content-Length :" is not matched. The
  // first matching line wins, and a value that does not parse gives 0.
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    std::string name = line.substr(0, line.find(':'));
    for (char& c : name) c = Lower(c);
    if (name == "content-length" && line.find(':') != std::string::npos) {
      try {
        return std::stoull(line.substr(line.find(':') + 1));
      } catch (const std::exception&) {
        return 0;
      }
    }
  }
  return 0;
}

}  // namespace

// Each factory fills only the member its kind uses: bytes for Send, ms for Wait. The rest stay
// empty or 0.
Action ReadRequest() {
  return {Action::Kind::kReadRequest, {}, 0};
}
Action Send(std::string bytes) {
  return {Action::Kind::kSend, std::move(bytes), 0};
}
Action Wait(int ms) {
  return {Action::Kind::kWait, {}, ms};
}
Action Close() {
  return {Action::Kind::kClose, {}, 0};
}
Action Reset() {
  return {Action::Kind::kReset, {}, 0};
}
Action Drop() {
  return {Action::Kind::kDrop, {}, 0};
}
Action Renegotiate() {
  return {Action::Kind::kRenegotiate, {}, 0};
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts, TlsIdentity identity)
    : tls_(std::move(identity)) {
  TestPki::Get();  // made before the first client comes
  Start(std::move(scripts), 0);
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts, int port) {
  Start(std::move(scripts), port);
}

// Port 0 lets the kernel choose a free port, and getsockname reads the chosen port into port_
// before the thread starts, so Url works as soon as the constructor returns. Both descriptors are
// closed before each throw, because a constructor that throws never runs the destructor.
void ScriptedServer::Start(std::vector<Script> scripts, int port) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || stop_fd_ < 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    if (stop_fd_ >= 0) close(stop_fd_);
    throw std::runtime_error("scripted server: no socket");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const int on = 1;
  // SO_REUSEADDR lets a fixed port be bound again while connections of an earlier server on it are
  // still in TIME_WAIT.
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t size = sizeof address;
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listen_fd_, 16) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listen_fd_);
    close(stop_fd_);
    throw std::runtime_error("scripted server: cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // The thread is started last, after every member it reads has been set.
  thread_ =
      std::thread([this, scripts = std::move(scripts)]() mutable { Serve(std::move(scripts)); });
}

ScriptedServer::~ScriptedServer() {
  const std::uint64_t one = 1;
  // The eventfd is never read, so it stays readable. Every later WaitFor returns false at once,
  // which cuts short accepting, reading, pausing and draining.
  [[maybe_unused]] const ssize_t written = write(stop_fd_, &one, sizeof one);
  // Joining before the closes ensures the thread never polls or accepts on a closed descriptor.
  thread_.join();
  close(listen_fd_);
  close(stop_fd_);
}

std::string ScriptedServer::Url(std::string_view path) const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_) +
         std::string(path);
}

std::vector<std::string> ScriptedServer::Requests() const {
  // The copy is made under the lock, because the server thread may be appending at the same time.
  std::lock_guard lock(mutex_);
  return requests_;
}

// Polls every 5 ms and gives false once the limit passes without serving having ended.
bool ScriptedServer::WaitDone(std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int ScriptedServer::OpenClientConnections() const {
  // The inodes of the sockets this process holds: other test processes running at the same time
  // may hold connections to an earlier server that had the same port.
  std::set<std::string> own;
  // The links in /proc/self/fd read "socket:[inode]". substr(8, size - 9) strips the 8-character
  // prefix and the closing bracket, leaving the inode.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.starts_with("socket:[")) {
      own.insert(target.substr(8, target.size() - 9));
    }
  }
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // Skips the header row of the table.
  std::getline(table, line);
  int open = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const std::size_t colon = remote.find(':');
    if (colon == std::string::npos) continue;
    // The remote field is hex "address:port", so base 16 is used for the port. A row counts only
    // when its remote port is the server's and its socket belongs to this process. Only the IPv4
    // table is read.
    if (std::stoi(remote.substr(colon + 1), nullptr, 16) == port_ && own.contains(inode)) ++open;
  }
  return open;
}

// Returns true only when fd is ready before the deadline and no stop has been signalled. A stop
// wins even when fd is ready at the same moment. poll also reports error and hang-up, so those
// count as ready.
bool ScriptedServer::WaitFor(int fd, short events, int ms) const {
  pollfd fds[2] = {{fd, events, 0}, {stop_fd_, POLLIN, 0}};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int rc = poll(fds, 2, left.count() > 0 ? static_cast<int>(left.count()) : 0);
    // After an interrupted poll the loop recomputes the time left. A deadline already passed gives
    // a timeout of 0, one last check that does not block.
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0 || (fds[1].revents & POLLIN) != 0) return false;
    return true;
  }
}

void ScriptedServer::Serve(std::vector<Script> scripts) {
  for (const Script& script : scripts) {
    // Connections are served one after another, one script each. If no client arrives within 10
    // seconds, or a stop is signalled, the scripts left are never played.
    if (!WaitFor(listen_fd_, POLLIN, kLongestWaitMs)) break;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ++accepted_;
    Play(fd, script);
  }
  done_ = true;
}

// Reads until the blank line that ends the head, then until Content-Length more bytes have
// arrived. A head ending at offset 100 with Content-Length 321 gives wanted = 100 + 4 + 321 = 425.
// Whole reads are appended, so bytes past wanted stay in the result. A timeout, end of stream or
// error returns whatever was read.
std::string ScriptedServer::ReadOneRequest(int fd, TlsPeer* tls) {
  std::string request;
  std::size_t wanted = 0;
  bool have_head = false;
  char buf[65536];
  while (!have_head || request.size() < wanted) {
    // A TLS session may hold bytes already taken from the socket; its reads are bounded by the
    // socket's own limit.
    if (tls == nullptr && !WaitFor(fd, POLLIN, kLongestWaitMs)) break;
    const ssize_t got = tls != nullptr ? tls->Read(buf, sizeof buf) : recv(fd, buf, sizeof buf, 0);
    // A TLS read of 0 is counted as the client's close notice before the loop ends.
    if (got == 0 && tls != nullptr) ++close_notices_;
    if (got <= 0) break;
    request.append(buf, static_cast<std::size_t>(got));
    // Without a finished head this stops at 64 MiB. The body is also capped at 64 MiB in wanted.
    if (!have_head && request.size() > kLargestRequest) break;
    if (!have_head) {
      const std::size_t end = request.find("\r\n\r\n");
      if (end != std::string::npos) {
        have_head = true;
        wanted = end + 4 + std::min(ContentLength(request.substr(0, end)), kLargestRequest);
      }
    }
  }
  return request;
}

// A TLS write is handed over whole. A plain send loops over partial sends and retries EINTR. Any
// other failure ends the send without a report. MSG_NOSIGNAL keeps a peer that has already closed
// from raising SIGPIPE in the test process.
void ScriptedServer::SendBytes(int fd, std::string_view bytes, TlsPeer* tls) {
  if (tls != nullptr) {
    tls->Write(bytes.data(), bytes.size());
    return;
  }
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
}

void ScriptedServer::CloseGracefully(int fd) const {
  // Ending the sending side and reading on until the client closes keeps unread request bytes
  // from turning the close into a reset.
  shutdown(fd, SHUT_WR);
  char sink[65536];
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongestWaitMs);
  // Draining stops at end of stream, an error, a stop signal, or 10 seconds in all.
  while (std::chrono::steady_clock::now() < deadline && WaitFor(fd, POLLIN, kLongestWaitMs)) {
    if (recv(fd, sink, sizeof sink, 0) <= 0) break;
  }
  close(fd);
}

void ScriptedServer::Play(int fd, const Script& script) {
  std::optional<TlsPeer> tls;
  if (tls_) {
    tls.emplace(*tls_, fd);
    // When the TLS handshake fails, the connection is closed and its script is skipped, so it
    // records no request.
    if (!tls->Accept()) {
      close(fd);
      return;
    }
  }
  // null selects the plain socket path in ReadOneRequest and SendBytes.
  TlsPeer* session = tls ? &*tls : nullptr;
  for (const Action& action : script) {
    switch (action.kind) {
      case Action::Kind::kReadRequest: {
        std::string request = ReadOneRequest(fd, session);
        // Only the push_back runs under the lock, so a slow read never blocks callers of
        // Requests().
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
        break;
      }
      case Action::Kind::kSend:
        SendBytes(fd, action.bytes, session);
        break;
      case Action::Kind::kWait:
        // The pause waits on the stop eventfd alone, so it lasts action.ms unless a stop cuts it
        // short.
        WaitFor(stop_fd_, POLLIN, action.ms);
        break;
      case Action::Kind::kClose:
        // Close sends the TLS close notice first; Drop below closes without one. Both drain and
        // close in the same way.
        if (tls) tls->CloseNotify();
        CloseGracefully(fd);
        return;
      case Action::Kind::kDrop:
        CloseGracefully(fd);
        return;
      case Action::Kind::kRenegotiate:
        // On a plain connection the action does nothing.
        if (tls) tls->AskRenegotiation();
        break;
      case Action::Kind::kReset: {
        // A linger with a zero timeout makes close send a reset and discard any unsent data.
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        close(fd);
        return;
      }
    }
  }
  // A script that ends without a closing action still closes the connection gracefully.
  CloseGracefully(fd);
}

}  // namespace marrowby::testing
