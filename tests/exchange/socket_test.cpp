// The socket layer's pure parts: host texts taken as addresses, and system error numbers turned
// into the numbers and messages users read.
#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/Exceptions.h"
#include "platform/Socket.h"

namespace marrowby {
namespace {

TEST(Socket, ResolveHost) {
  for (const char* host : {"localhost", "LOCALHOST", "LocalHost", "127.0.0.1"}) {
    EXPECT_EQ(ResolveHost(host), 0x7F000001u) << host;
  }
  // 10, 20, 30 and 40 are 0x0A, 0x14, 0x1E and 0x28, packed with the first number most
  // significant.
  EXPECT_EQ(ResolveHost("10.20.30.40"), 0x0A141E28u);
  // A first label longer than 63 characters is refused by the resolver without asking a server.
  for (const std::string& host : {std::string(70, 'a') + ".invalid", std::string("a\0b", 3)}) {
    // Both hosts, the overlong label and the one holding a NUL, must throw; reaching the next line
    // means one was resolved.
    try {
      ResolveHost(host);
      ADD_FAILURE() << "resolved " << host;
    } catch (const EIdSocketError& e) {
      // Both refusals give 11001, and its message puts the number on the first line and the text
      // on the second.
      EXPECT_EQ(e.Number(), 11001);
      EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
    }
  }
}

TEST(Socket, ErrorNumbers) {
  const std::pair<int, int> from_errno[] = {
      {ECONNREFUSED, 10061},
      {ETIMEDOUT, 10060},
      {ECONNRESET, 10054},
      {ECONNABORTED, 10053},
      {EPIPE, 10053},
      {ESHUTDOWN, 10058},
      {ENETUNREACH, 10051},
      {EHOSTUNREACH, 10065},
      {EADDRINUSE, 10048},
      {EAGAIN, 10035},
      {EINTR, 10004},
      {EMFILE, 10024},
      {ENOTEMPTY, 10066},
      {ENOENT, ENOENT},
      // Every other pair, so that each named number is pinned to its value.
      {EBADF, 10009},
      {EACCES, 10013},
      {EPERM, 10013},
      {EFAULT, 10014},
      {EINVAL, 10022},
      {ENFILE, 10024},
      {EWOULDBLOCK, 10035},
      {EINPROGRESS, 10036},
      {EALREADY, 10037},
      {ENOTSOCK, 10038},
      {EDESTADDRREQ, 10039},
      {EMSGSIZE, 10040},
      {EPROTOTYPE, 10041},
      {ENOPROTOOPT, 10042},
      {EPROTONOSUPPORT, 10043},
      {ESOCKTNOSUPPORT, 10044},
      {EOPNOTSUPP, 10045},
      {ENOTSUP, 10045},
      {EPFNOSUPPORT, 10046},
      {EAFNOSUPPORT, 10047},
      {EADDRNOTAVAIL, 10049},
      {ENETDOWN, 10050},
      {ENETRESET, 10052},
      {ENOBUFS, 10055},
      {ENOMEM, 10055},
      {EISCONN, 10056},
      {ENOTCONN, 10057},
      {ETOOMANYREFS, 10059},
      {ELOOP, 10062},
      {ENAMETOOLONG, 10063},
      {EHOSTDOWN, 10064},
  };
  // Several system numbers share a result, such as EPIPE with ECONNABORTED and ENOMEM with
  // ENOBUFS, while ENOENT must come back as itself.
  for (const auto& [error, number] : from_errno) {
    EXPECT_EQ(SocketErrorNumberFromErrno(error), number) << error;
  }
  const std::pair<int, int> from_resolver[] = {
      {EAI_NONAME, 11001},   {EAI_AGAIN, 11002},    {EAI_FAIL, 11003},
      {EAI_NODATA, 11004},   {EAI_FAMILY, 10047},   {EAI_MEMORY, 8},
      {EAI_SOCKTYPE, 10044}, {EAI_BADFLAGS, 10022}, {EAI_SERVICE, 10109},
  };
  for (const auto& [code, number] : from_resolver) {
    // These resolver codes are mapped without the second argument, so 0 is passed for it.
    EXPECT_EQ(SocketErrorNumberFromResolver(code, 0), number) << code;
  }
  // For EAI_SYSTEM the second argument is mapped as in the first table, so ECONNREFUSED gives
  // 10061.
  EXPECT_EQ(SocketErrorNumberFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(Socket, ErrorMessages) {
  const std::pair<int, const char*> rows[] = {
      {10061, "Socket Error # 10061\r\nConnection refused."},
      {10035, "Socket Error # 10035\r\nOperation would block. "},
      {10066, "Socket Error # 10066\r\nDirectory not empty"},
      {11004, "Socket Error # 11004\r\n"},
      {2, "Socket Error # 2\r\n"},
  };
  // The text after the CRLF is fixed per number and checked byte for byte: one ends in a space,
  // one has no full stop, and 11004 and 2 have no text at all.
  for (const auto& [number, message] : rows) {
    EXPECT_EQ(EIdSocketError(number).Message(), message);
  }
}

}  // namespace
}  // namespace marrowby
