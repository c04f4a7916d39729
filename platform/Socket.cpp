/*
 * Implements the IPv4 TCP client: names become host-order addresses, and a TcpConnection goes
 * through Open (a non-blocking, bound socket with Nagle's delay off), Connect, SendAll and
 * Receive, then Close, which the destructor also calls. Because the socket never blocks, any call
 * that would have to wait polls through WaitReady until a deadline made by DeadlineAfter. Each
 * system failure is thrown with a Windows Sockets number, found through the errno table or the
 * resolver switch. Connect, SendAll and Receive need a successful Open first and throw
 * EIdNotConnected without one.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Deadline.h"
#include "platform/DottedQuad.h"
#include "platform/Exceptions.h"
#include "platform/SocketErrors.h"

namespace marrowby {

namespace {

// errno -> Windows Sockets number. Linux reports the same conditions under these names; the
// pairs follow the Windows Sockets naming (WSAE<name> = 10000 + the BSD number). Additions
// without a WSAE twin: EPIPE (a send on a connection the peer has closed or reset) reads as
// WSAECONNABORTED "Software caused connection abort." since the system, not the program, gave
// the connection up; EPERM (a connect a packet filter refused) as WSAEACCES; ENFILE as
// WSAEMFILE; ENOMEM as WSAENOBUFS.
constexpr std::array<std::pair<int, int>, 44> kErrnoNumbers{{
    {EINTR, WSAEINTR},
    {EBADF, WSAEBADF},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EAGAIN, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {EPIPE, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY},
    {ENOTSUP, WSAEOPNOTSUPP},
}};

// Sole path from an errno value to an exception; callers save errno before any other call that
// could change it, as Open does before close().
[[noreturn]] void ThrowErrno(int error) {
  throw EIdSocketError(SocketErrorNumberFromErrno(error));
}

// Waits until fd is ready for events or deadline passes; false on expiry.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // A poll that returns 0 while the deadline has not yet passed loops again instead of reporting
  // expiry; EINTR retries with whatever time is left; any other poll failure is thrown.
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, PollMillisecondsUntil(deadline));
    if (rc > 0) return true;
    if (rc == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      continue;
    }
    if (errno != EINTR) ThrowErrno(errno);
  }
}

}  // namespace

int SocketErrorNumberFromErrno(int error) {
  // Linear search where the first match wins; the pairs whose errno names share a value (EAGAIN
  // and EWOULDBLOCK, ENOTSUP and EOPNOTSUPP) give the same number either way.
  for (const auto& [e, number] : kErrnoNumbers) {
    if (e == error) return number;
  }
  // An unmatched value passes through, e.g. errno 2 stays 2, and its message then ends after the
  // CR LF.
  return error;
}

int SocketErrorNumberFromResolver(int eai_code, int error) {
  switch (eai_code) {
    case EAI_NONAME:
      return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return WSATRY_AGAIN;
    case EAI_FAIL:
      return WSANO_RECOVERY;
#ifdef EAI_NODATA
    case EAI_NODATA:  // known name, no address
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return WSANO_DATA;
    case EAI_FAMILY:
      return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE:
      return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS:
      return WSAEINVAL;
    case EAI_SERVICE:
      return WSATYPE_NOT_FOUND;
    case EAI_MEMORY:
      return WSA_NOT_ENOUGH_MEMORY;
    // error is the errno the caller read right after getaddrinfo failed.
    case EAI_SYSTEM:
      return SocketErrorNumberFromErrno(error);
    // Any code not listed, on any platform, reads as a non-recoverable lookup failure.
    default:
      return WSANO_RECOVERY;
  }
}

std::uint32_t ResolveHost(const std::string& host) {
  if (EqualsIgnoringCase(host, "LOCALHOST")) return 0x7F000001u;
  std::uint32_t address = 0;
  if (IsDottedQuad(host, &address)) return address;
  // A name with a NUL byte cannot be asked for as written.
  if (host.find('\0') != std::string::npos) throw EIdSocketError(WSAHOST_NOT_FOUND);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The hints limit answers to IPv4 stream addresses; errno is read at once so that EAI_SYSTEM
  // gets the failure's own value.
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) throw EIdSocketError(SocketErrorNumberFromResolver(rc, errno));
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      sockaddr_in in{};
      // The first IPv4 entry wins; its address is copied out before freeaddrinfo, so the returned
      // value does not depend on the freed list.
      std::copy_n(reinterpret_cast<const char*>(a->ai_addr), sizeof in,
                  reinterpret_cast<char*>(&in));
      freeaddrinfo(found);
      return ntohl(in.sin_addr.s_addr);
    }
  }
  // A list with no usable IPv4 entry means a known name without an address: WSANO_DATA.
  freeaddrinfo(found);
  throw EIdSocketError(WSANO_DATA);
}

TcpConnection::~TcpConnection() {
  Close();
}

void TcpConnection::Open() {
  Close();
  // SOCK_NONBLOCK makes connect, send and recv return at once; the waiting is done by WaitReady.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw EIdInvalidSocket(messages::kCannotAllocateSocket);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  const int on = 1;
  // Port 0 lets the system choose the local port; EADDRINUSE gets its own exception type, other
  // failures go through ThrowErrno.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    const int error = errno;
    close(fd);
    if (error == EADDRINUSE) throw EIdCouldNotBindSocket(messages::kCouldNotBindSocket);
    ThrowErrno(error);
  }
  if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    const int error = errno;
    close(fd);
    ThrowErrno(error);
  }
  // fd_ is set only once every step has succeeded, so a failure leaves the connection closed after
  // the Close above.
  fd_ = fd;
}

void TcpConnection::Connect(std::uint32_t address, int port, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  // Port 0 cannot be reached, and a larger port than 65535 would be cut to 16 bits.
  if (port < 1 || port > 65535) throw EIdSocketError(WSAEADDRNOTAVAIL);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(address);
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  // A connect that succeeds at once needs no wait.
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) return;
  // EINTR is treated like EINPROGRESS: the connection attempt goes on, so waiting for writability
  // still decides it.
  if (errno != EINPROGRESS && errno != EINTR) ThrowErrno(errno);
  if (!WaitReady(fd_, POLLOUT, DeadlineAfter(limit))) throw EIdSocketError(WSAETIMEDOUT);
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of the attempt, e.g. ECONNREFUSED, which is thrown as 10061.
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) ThrowErrno(errno);
  if (error != 0) ThrowErrno(error);
}

void TcpConnection::SendAll(const char* data, std::size_t n, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  while (n > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE, thrown as WSAECONNABORTED.
    const ssize_t sent = send(fd_, data, n, MSG_NOSIGNAL);
    if (sent >= 0) {
      data += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(errno);
    // Each wait gets a fresh deadline, so a long send may take several limits in total.
    if (!WaitReady(fd_, POLLOUT, DeadlineAfter(limit))) throw EIdSocketError(WSAETIMEDOUT);
  }
}

std::size_t TcpConnection::Receive(char* buf, std::size_t max, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  // The deadline is fixed at the first wait and reused, so limit bounds the whole wait for data,
  // unlike SendAll.
  std::chrono::steady_clock::time_point deadline{};
  bool waited = false;
  for (;;) {
    const ssize_t got = recv(fd_, buf, max, 0);
    // 0 is returned when the peer has closed, and also when max is 0.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(errno);
    if (!waited) {
      deadline = DeadlineAfter(limit);
      waited = true;
    }
    if (!WaitReady(fd_, POLLIN, deadline)) throw EIdReadTimeout(messages::kReadTimeout);
  }
}

void TcpConnection::Close() noexcept {
  if (fd_ < 0) return;
  // Shutting the sending side before close lets the peer see an orderly end; failures are ignored
  // since Close is noexcept.
  shutdown(fd_, SHUT_WR);
  close(fd_);
  fd_ = -1;
}

}  // namespace marrowby
