// A thin IPv4 TCP client layer over POSIX sockets. Every failure is raised as one of the network
// failure kinds, with system error numbers turned into Windows Sockets numbers (the numbers the
// messages users read are built from).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace marrowby {

// The Windows Sockets number for an errno value; an errno without one is returned unchanged
// (its message then has an empty second line).
int SocketErrorNumberFromErrno(int error);

// The Windows Sockets number for a getaddrinfo() result (errno for EAI_SYSTEM).
int SocketErrorNumberFromResolver(int eai_code, int error);

// The IPv4 address (host byte order) for host: "LOCALHOST" in any case is 127.0.0.1; four
// decimal numbers 0..255 separated by dots are used as written; anything else, the empty text
// included, goes to the system's name resolution and the first IPv4 address is taken.
// Throws EIdSocketError with the resolver's number (WSAHOST_NOT_FOUND for an unknown name).
std::uint32_t ResolveHost(const std::string& host);

// One TCP connection: closed, then opened (a bound socket), then connected. Closes itself when
// destroyed.
class TcpConnection {
 public:
  TcpConnection() = default;
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Allocates a socket, binds its local end to any address and port, and turns Nagle's delay off.
  // Throws EIdInvalidSocket, EIdCouldNotBindSocket or EIdSocketError; stays closed then.
  void Open();

  // Connects the opened socket to address:port within limit. Throws EIdSocketError (WSAETIMEDOUT
  // when the limit expires, WSAEADDRNOTAVAIL for a port outside 1..65535).
  void Connect(std::uint32_t address, int port, std::chrono::milliseconds limit);

  // Sends all n bytes; each wait for room in the send buffer lasts at most limit (then
  // EIdSocketError WSAETIMEDOUT). Never raises SIGPIPE.
  void SendAll(const char* data, std::size_t n, std::chrono::milliseconds limit);

  // Receives up to max bytes, waiting at most limit for the first of them. Returns 0 when the
  // peer has closed. Throws EIdReadTimeout when the limit expires, EIdSocketError on failure.
  std::size_t Receive(char* buf, std::size_t max, std::chrono::milliseconds limit);

  // Shuts the sending side down, then closes the socket. Does nothing when already closed.
  void Close() noexcept;

  bool IsOpen() const noexcept { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace marrowby
