/*
 * Turns a socket error number into the text a user reads: a linear lookup in a fixed table of
 * number and text pairs, and a message built from the number, a CR LF pair and that text. A number
 * not in the table, such as WSATRY_AGAIN or an errno passed through unchanged, gets empty text, so
 * its message ends right after the CR LF.
 */
#include "platform/SocketErrors.h"

#include <array>
#include <utility>

namespace marrowby {

namespace {
// The texts are kept exactly as users know them, including the trailing blank of 10035 and the
// missing full stop of 10066.
constexpr std::array<std::pair<int, const char*>, 39> kSocketErrorTexts{{
    {WSAEINTR, "Interrupted system call."},
    {WSAEBADF, "Bad file number."},
    {WSAEACCES, "Access denied."},
    {WSAEFAULT, "Bad address."},
    {WSAEINVAL, "Invalid argument."},
    {WSAEMFILE, "Too many open files."},
    {WSAEWOULDBLOCK, "Operation would block. "},
    {WSAEINPROGRESS, "Operation now in progress."},
    {WSAEALREADY, "Operation already in progress."},
    {WSAENOTSOCK, "Socket operation on non-socket."},
    {WSAEDESTADDRREQ, "Destination address required."},
    {WSAEMSGSIZE, "Message too long."},
    {WSAEPROTOTYPE, "Protocol wrong type for socket."},
    {WSAENOPROTOOPT, "Bad protocol option."},
    {WSAEPROTONOSUPPORT, "Protocol not supported."},
    {WSAESOCKTNOSUPPORT, "Socket type not supported."},
    {WSAEOPNOTSUPP, "Operation not supported on socket."},
    {WSAEPFNOSUPPORT, "Protocol family not supported."},
    {WSAEAFNOSUPPORT, "Address family not supported by protocol family."},
    {WSAEADDRINUSE, "Address already in use."},
    {WSAEADDRNOTAVAIL, "Cannot assign requested address."},
    {WSAENETDOWN, "Network is down."},
    {WSAENETUNREACH, "Network is unreachable."},
    {WSAENETRESET, "Net dropped connection or reset."},
    {WSAECONNABORTED, "Software caused connection abort."},
    {WSAECONNRESET, "Connection reset by peer."},
    {WSAENOBUFS, "No buffer space available."},
    {WSAEISCONN, "Socket is already connected."},
    {WSAENOTCONN, "Socket is not connected."},
    {WSAESHUTDOWN, "Cannot send or receive after socket is closed."},
    {WSAETOOMANYREFS, "Too many references, cannot splice."},
    {WSAETIMEDOUT, "Connection timed out."},
    {WSAECONNREFUSED, "Connection refused."},
    {WSAELOOP, "Too many levels of symbolic links."},
    {WSAENAMETOOLONG, "File name too long."},
    {WSAEHOSTDOWN, "Host is down."},
    {WSAEHOSTUNREACH, "No route to host."},
    {WSAENOTEMPTY, "Directory not empty"},
    {WSAHOST_NOT_FOUND, "Host not found."},
}};
}  // namespace

const char* SocketErrorText(int number) {
  // Each number appears once in the table, so the order of its pairs does not change any result.
  for (const auto& [n, text] : kSocketErrorTexts) {
    if (n == number) return text;
  }
  return "";
}

std::string SocketErrorMessage(int number) {
  // E.g. 10061 gives "Socket Error # 10061\r\nConnection refused." and 11002 gives "Socket Error #
  // 11002\r\n".
  return "Socket Error # " + std::to_string(number) + "\r\n" + SocketErrorText(number);
}

}  // namespace marrowby
