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

namespace marrowby {

namespace {

// errno -> Windows Sockets number. Linux reports the same conditions under these names; the
// pairs follow the Windows Sockets naming (WSAE<name> = 10000 + the BSD number). Additions
// without a WSAE twin: EPIPE (a send on a connection the peer has closed or reset) reads as
// 10053 "Software caused connection abort." since the system, not the program, gave the
// connection up; EPERM (a connect a packet filter refused) as 10013; ENFILE as 10024; ENOMEM as
// 10055.
constexpr std::array<std::pair<int, int>, 44> kErrnoNumbers{{
    {EINTR, 10004},           {EBADF, 10009},        {EACCES, 10013},
    {EPERM, 10013},           {EFAULT, 10014},       {EINVAL, 10022},
    {EMFILE, 10024},          {ENFILE, 10024},       {EWOULDBLOCK, 10035},
    {EAGAIN, 10035},          {EINPROGRESS, 10036},  {EALREADY, 10037},
    {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},        {ENETUNREACH, 10051},  {ENETRESET, 10052},
    {ECONNABORTED, 10053},    {EPIPE, 10053},        {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},        {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061}, {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {ENOTSUP, 10045},
}};

constexpr int kTimedOut = 10060;
constexpr int kAddressNotAvailable = 10049;

[[noreturn]] void ThrowErrno(int error) {
  throw EIdSocketError(SocketErrorNumberFromErrno(error));
}

// Waits until fd is ready for events or deadline passes; false on expiry.
bool WaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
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
  for (const auto& [e, number] : kErrnoNumbers) {
    if (e == error) return number;
  }
  return error;
}

int SocketErrorNumberFromResolver(int eai_code, int error) {
  switch (eai_code) {
    case EAI_NONAME:
      return 11001;  // host not found
    case EAI_AGAIN:
      return 11002;  // try again
    case EAI_FAIL:
      return 11003;  // non-recoverable
#ifdef EAI_NODATA
    case EAI_NODATA:  // known name, no address
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return 11004;
    case EAI_FAMILY:
      return 10047;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_BADFLAGS:
      return 10022;
    case EAI_SERVICE:
      return 10109;  // type not found
    case EAI_MEMORY:
      return 8;  // not enough memory
    case EAI_SYSTEM:
      return SocketErrorNumberFromErrno(error);
    default:
      return 11003;
  }
}

std::uint32_t ResolveHost(const std::string& host) {
  if (EqualsIgnoringCase(host, "LOCALHOST")) return 0x7F000001u;
  std::uint32_t address = 0;
  if (IsDottedQuad(host, &address)) return address;
  // A name with a NUL byte cannot be asked for as written.
  if (host.find('\0') != std::string::npos) throw EIdSocketError(11001);

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) throw EIdSocketError(SocketErrorNumberFromResolver(rc, errno));
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      sockaddr_in in{};
      std::copy_n(reinterpret_cast<const char*>(a->ai_addr), sizeof in,
                  reinterpret_cast<char*>(&in));
      freeaddrinfo(found);
      return ntohl(in.sin_addr.s_addr);
    }
  }
  freeaddrinfo(found);
  throw EIdSocketError(11004);
}

TcpConnection::~TcpConnection() {
  Close();
}

void TcpConnection::Open() {
  Close();
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw EIdInvalidSocket(messages::kCannotAllocateSocket);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = 0;
  const int on = 1;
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
  fd_ = fd;
}

void TcpConnection::Connect(std::uint32_t address, int port, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  // Port 0 cannot be reached, and a larger port than 65535 would be cut to 16 bits.
  if (port < 1 || port > 65535) throw EIdSocketError(kAddressNotAvailable);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(address);
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) return;
  if (errno != EINPROGRESS && errno != EINTR) ThrowErrno(errno);
  if (!WaitReady(fd_, POLLOUT, DeadlineAfter(limit))) throw EIdSocketError(kTimedOut);
  int error = 0;
  socklen_t size = sizeof error;
  if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) ThrowErrno(errno);
  if (error != 0) ThrowErrno(error);
}

void TcpConnection::SendAll(const char* data, std::size_t n, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  while (n > 0) {
    const ssize_t sent = send(fd_, data, n, MSG_NOSIGNAL);
    if (sent >= 0) {
      data += sent;
      n -= static_cast<std::size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(errno);
    if (!WaitReady(fd_, POLLOUT, DeadlineAfter(limit))) throw EIdSocketError(kTimedOut);
  }
}

std::size_t TcpConnection::Receive(char* buf, std::size_t max, std::chrono::milliseconds limit) {
  if (fd_ < 0) throw EIdNotConnected(messages::kNotConnected);
  std::chrono::steady_clock::time_point deadline{};
  bool waited = false;
  for (;;) {
    const ssize_t got = recv(fd_, buf, max, 0);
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
  shutdown(fd_, SHUT_WR);
  close(fd_);
  fd_ = -1;
}

}  // namespace marrowby
