/*
 * Runs each client reliability case against a misbehaving server. HostileCatalogue lists the
 * cases. Each case pairs a peer function, which plays a bad HTTP or TLS server on one accepted
 * loopback socket, with the outcome the client should report. RunHostileCase forks that peer and a
 * client process. The client posts a form with IdHTTP under the chosen limits, then sends back the
 * elapsed seconds, the exception class and the message over a pipe as length-prefixed strings. The
 * parent reads those, reaps the client to learn its peak memory, and kills the peer. Bound sets
 * each child's alarm, and Escaped makes raw bytes printable.
 */
#include "tests/reliability/HostileCatalogue.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "delivery/FormBody.h"
#include "platform/Exceptions.h"
#include "tests/support/TlsPeer.h"

namespace marrowby::testing {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// No peer lives longer than this after it has been started.
constexpr unsigned kPeerLifeSeconds = 300;

// The bytes of a literal that may hold NULs, without its final NUL.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
  // N counts the literal's final NUL, so N - 1 keeps every byte, embedded NULs included, where a
  // const char* constructor would stop at the first NUL; Bytes("a\0b") gives 3 bytes.
  return std::string(text, N - 1);
}

// MSG_NOSIGNAL makes a send to a client that has gone away fail with an error instead of raising
// SIGPIPE and killing the peer; EINTR is retried, and any error or zero-byte send returns false,
// which every caller takes as the client having left.
bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool SendText(int fd, const std::string& text) {
  return SendAll(fd, text.data(), text.size());
}

// Sends piece over and over until the client goes away.
void SendForever(int fd, const std::string& piece) {
  // The block is grown to at least 64 KiB so each send hands the kernel a large buffer; the loop
  // ends only when a send fails.
  std::string block;
  while (block.size() < 65536) block += piece;
  while (SendText(fd, block)) {
  }
}

// One byte goes out per send, with the pause after each byte, and the first failed send stops the
// rest.
void SendSlowly(int fd, const std::string& text, milliseconds pause) {
  for (const char c : text) {
    if (!SendAll(fd, &c, 1)) return;
    std::this_thread::sleep_for(pause);
  }
}

// Reads up to limit bytes of the request; with no limit the whole request (its head, then as many
// bytes as its Content-Length).
// Reads the request with receive (recv on a socket, or a TLS session's read), as ReadRequest does.
template <typename Receive>
void ReadRequestWith(Receive receive, std::size_t limit = SIZE_MAX) {
  // wanted stays SIZE_MAX until the head's end and a Content-Length line before it are both seen;
  // a head whose blank line starts at index 100 with Content-Length: 20 gives wanted = 100 + 4 +
  // 20 = 124. Without that header, reading goes on until limit, close or error.
  std::string request;
  std::size_t wanted = SIZE_MAX;
  char buf[65536];
  while (request.size() < std::min(wanted, limit)) {
    // The request for more bytes never exceeds what is left of limit, so ReadRequest(fd, 100)
    // takes at most 100 bytes even if more are waiting.
    const ssize_t got = receive(buf, std::min(sizeof buf, limit - request.size()));
    if (got < 0 && errno == EINTR) continue;
    // A close or error ends the read quietly; the peer then goes on with its reply as if the
    // request were complete.
    if (got <= 0) return;
    request.append(buf, static_cast<std::size_t>(got));
    if (wanted == SIZE_MAX) {
      const std::size_t end = request.find("\r\n\r\n");
      const std::size_t length = request.find("Content-Length: ");
      if (end != std::string::npos && length != std::string::npos && length < end) {
        // stoull stops at the first non-digit, so the \r\n after the number ends it; the header
        // name is matched exactly, case included.
        wanted = end + 4 + std::stoull(request.substr(length + 16));
      }
    }
  }
}

// Plain-socket form of the request reader, used by every non-TLS peer.
void ReadRequest(int fd, std::size_t limit = SIZE_MAX) {
  ReadRequestWith([fd](char* buf, std::size_t n) { return recv(fd, buf, n, 0); }, limit);
}

// Holds the connection open for the peer's whole life; the alarm set in RunPeer ends the process
// by then.
void Sleep() {
  std::this_thread::sleep_for(seconds(kPeerLifeSeconds));
}

const std::string kOk = "HTTP/1.1 200 OK\r\n";
const std::string kChunked = kOk + "Transfer-Encoding: chunked\r\n\r\n";
const std::string kHugeLength = kOk + "Content-Length: 1000000000000000\r\n\r\n";
const std::string k404 = "HTTP/1.1 404 Not Found\r\n";
const std::string kData = "0123456789abcdef";

// A head of 100,000 lines at one byte per second cannot finish within any read limit, so only the
// client's timeout can end the exchange.
void HeadOneBytePerSecond(int fd) {
  ReadRequest(fd);
  std::string head = kOk;
  for (int i = 0; i < 100000; ++i) head += "X-Slow: " + std::to_string(i) + "\r\n";
  SendSlowly(fd, head, seconds(1));
}

void EndlessHeaderLines(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kOk)) SendForever(fd, "X-Filler: 0123456789\r\n");
}

void EndlessTinyHeaderLines(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kOk)) SendForever(fd, "a\r\n");
}

// A head of many short lines, well inside the head budget, then a body of 2 bytes.
void ShortHeaderLines(int fd) {
  ReadRequest(fd);
  std::string head = kOk + "Content-Length: 2\r\n";
  for (int i = 0; i < 60000; ++i) head += "X-a: b\r\n";
  SendText(fd, head + "\r\nok");
}

void ManyCookies(int fd) {
  ReadRequest(fd);
  std::string head = kOk + "Content-Length: 2\r\n";
  for (int i = 0; i < 100000; ++i) head += "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
  SendText(fd, head + "\r\nok");
}

void EndlessHeaderLine(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kOk + "X-Long: ")) SendForever(fd, kData);
}

void EndlessBody(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kOk + "\r\n")) SendForever(fd, kData);
}

void HugeLengthEndless(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kHugeLength)) SendForever(fd, kData);
}

void HugeLengthClosing(int fd) {
  ReadRequest(fd);
  SendText(fd, kHugeLength + std::string(1000, 'x'));
}

void Chunk7fffffffEndless(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kChunked + "7fffffff\r\n")) SendForever(fd, kData);
}

void Chunk7fffffffClosing(int fd) {
  ReadRequest(fd);
  SendText(fd, kChunked + "7fffffff\r\n" + std::string(1000, 'x'));
}

void Chunk64BitEndless(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kChunked + "ffffffffffffffff\r\n")) SendForever(fd, kData);
}

void ChunkSizeJunk(int fd) {
  ReadRequest(fd);
  SendText(fd, kChunked + "5 junk;ext=\"a b\";;\r\nhello\r\n3zz\r\nabc\r\n0\r\n\r\n");
}

void EndlessChunkSizeLine(int fd) {
  ReadRequest(fd);
  if (SendText(fd, kChunked)) SendForever(fd, "0000000000000000");
}

void StatusLineNulAnd8Bit(int fd) {
  ReadRequest(fd);
  SendText(fd, Bytes("HTTP/1.1 2\0"
                     "00 \xff\xfe\r\nContent-Length: 2\r\n\r\nok"));
}

void HeaderNulAnd8Bit(int fd) {
  ReadRequest(fd);
  SendText(fd, Bytes("HTTP/1.1 200 \xe4\xf6\r\n"
                     "X-\0\xff: \0\x80\xfe\r\n"
                     "\0Content-Length: 9\r\n"
                     "Set-Cookie: \xff=\0\x80; path=/\0\r\n"
                     "Content-Length: 3\r\n\r\nabc"));
}

void EndlessInterimHeads(int fd) {
  ReadRequest(fd);
  SendForever(fd, "HTTP/1.1 100 Continue\r\n\r\n");
}

void SlowInterimHeads(int fd) {
  ReadRequest(fd);
  while (SendText(fd, "HTTP/1.1 100 Continue\r\n\r\n"))
    std::this_thread::sleep_for(milliseconds(250));
}

// After 64 KiB of the client's large body, SO_LINGER with a zero timeout makes the close in
// RunPeer send a reset rather than an orderly close, while the client is still sending.
void ResetWhileBodyIsSent(int fd) {
  ReadRequest(fd, 65536);
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void NeverReads(int /*fd*/) {
  Sleep();
}

void NeverAnswers(int fd) {
  ReadRequest(fd);
  Sleep();
}

void ErrorBodyEndless(int fd) {
  ReadRequest(fd);
  if (SendText(fd, k404 + "\r\n")) SendForever(fd, kData);
}

void ErrorBodyStalls(int fd) {
  ReadRequest(fd);
  SendText(fd, k404 + "\r\n");
  Sleep();
}

// TLS peers: the client posts over https, trusting the test authority.
void ReadTlsRequest(TlsPeer& tls) {
  ReadRequestWith([&tls](char* buf, std::size_t n) { return tls.Read(buf, n); });
}

// A plain web server's answer where the server's hello should be.
void GarbageInsteadOfServerHello(int fd) {
  // Reads at most 100 bytes of the TLS client hello, then answers as a plain HTTP server would.
  ReadRequest(fd, 100);
  SendText(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  Sleep();
}

// The first bytes of a server hello record.
const std::string kHelloStart = Bytes("\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03\x11\x22");

void StopsMidHandshake(int fd) {
  ReadRequest(fd, 100);
  SendText(fd, kHelloStart);
  Sleep();
}

void ClosesMidHandshake(int fd) {
  ReadRequest(fd, 100);
  SendText(fd, kHelloStart);
  // The close is seen before the unread rest of the client hello could turn it into a reset.
  shutdown(fd, SHUT_WR);
  // Reads until the client gives up and closes, so the peer does not close with unread bytes
  // waiting.
  ReadRequest(fd);
}

void Tls10Only(int fd) {
  // The handshake is held to TLS 1.0 alone; the peer ends after Accept whatever its result.
  TlsPeer tls(TlsIdentity{.min_version = TLS1_VERSION, .max_version = TLS1_VERSION}, fd);
  tls.Accept();
}

void AsksRenegotiation(int fd) {
  // Capped at TLS 1.2 because renegotiation exists only up to that version.
  TlsPeer tls(TlsIdentity{.max_version = TLS1_2_VERSION}, fd);
  if (!tls.Accept()) return;
  ReadTlsRequest(tls);
  tls.AskRenegotiation();
  Sleep();
}

void TlsEndlessBody(int fd) {
  TlsPeer tls(TlsIdentity{}, fd);
  if (!tls.Accept()) return;
  ReadTlsRequest(tls);
  const std::string head = kOk + "\r\n";
  std::string block;
  while (block.size() < 65536) block += kData;
  // The head has no Content-Length, so the client can only read the body until the connection
  // ends; blocks of at least 64 KiB follow until a write fails.
  if (!tls.Write(head.data(), head.size())) return;
  while (tls.Write(block.data(), block.size())) {
  }
}

// The reset and timeout messages in the exact form the client's exceptions carry them.
const std::string kSocketError10054 = "Socket Error # 10054\r\nConnection reset by peer.";
const std::string kSocketError10060 = "Socket Error # 10060\r\nConnection timed out.";

// A request body this large cannot all wait in the socket buffers.
constexpr std::size_t kLargeComment = std::size_t{16} << 20;

// Binds loopback with port 0 so the kernel picks a free port, with a backlog of 1 for the one
// connection.
int Listen(bool small_window) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("hostile peer: no socket");
  if (small_window) {
    // Set before listen so connections accepted from this socket start with the small receive
    // buffer, keeping a 16 MiB request from sitting in buffers.
    const int size = 4096;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("hostile peer: cannot listen");
  }
  return fd;
}

// Gives the port the kernel chose, in host byte order, for the client's URL.
int PortOf(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

[[noreturn]] void RunPeer(const HostileCase& c, int listen_fd) {
  // The alarm ends the peer after kPeerLifeSeconds even if its function blocks, and poll waits
  // that same time for the one connection.
  alarm(kPeerLifeSeconds);
  pollfd p{listen_fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(kPeerLifeSeconds) * 1000) == 1) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      c.peer(fd);
      close(fd);
    }
  }
  // _exit skips the atexit handlers and static destructors inherited from the forked test process;
  // exactly one connection is served.
  _exit(0);
}

// Gives up silently on a write error; the parent then sees a short read and reports the case as
// killed.
void WriteAll(int fd, const void* data, std::size_t n) {
  const char* bytes = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t written = write(fd, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    n -= static_cast<std::size_t>(written);
  }
}

void WriteText(int fd, const std::string& text) {
  // A 32-bit length in native byte order comes first, which ReadText on the same machine reads
  // back as is.
  const std::uint32_t size = static_cast<std::uint32_t>(text.size());
  WriteAll(fd, &size, sizeof size);
  WriteAll(fd, text.data(), text.size());
}

[[noreturn]] void RunClient(const HostileCase& c, const Limits& limits, int port, int out) {
  // The client's own alarm is Bound's value, so a client stuck past three times its limit dies by
  // SIGALRM and RunHostileCase reports it as killed.
  alarm(static_cast<unsigned>(Bound(c, limits).count()));
  HostileResult result;
  {
    FormBody body;
    body.AddTextField("Revision", "42");
    body.AddTextField("Repository", "/repos/main");
    body.AddTextField("Author", "anna");
    // The Comment field holds c.comment bytes of 'c', 100 for most cases and 16 MiB for the ones
    // meant to fill the socket buffers.
    body.AddTextField("Comment", std::string(c.comment, 'c'));
    IdHTTP http;
    http.SetLimits(limits);
    if (c.tls) http.SetHttpsTrust(TestPki::Get().File("ca.pem"));
    const auto start = std::chrono::steady_clock::now();
    try {
      const std::string text = http.PostFormBody(
          (c.tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port) + "/commit",
          body);
      result.kind = "success";
      // On success the message is the reply's length, for example "2 bytes" for a body of ok.
      result.message = std::to_string(text.size()) + " bytes";
    } catch (const Exception& e) {
      result.kind = e.ClassName();
      result.message = e.Message();
    }
    // Only the post itself is timed; the inner block ends the client objects before anything is
    // written to the pipe.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Written in the order RunHostileCase reads: the raw double, then kind, then message.
  WriteAll(out, &result.seconds, sizeof result.seconds);
  WriteText(out, result.kind);
  WriteText(out, result.message);
  _exit(0);
}

// Returns false when the stream ends before n bytes arrive, for example when the client died
// before writing its result.
bool ReadAll(int fd, void* data, std::size_t n) {
  char* bytes = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = read(fd, bytes, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    bytes += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Reads the 32-bit length written by WriteText, then exactly that many bytes.
bool ReadText(int fd, std::string& text) {
  std::uint32_t size = 0;
  if (!ReadAll(fd, &size, sizeof size)) return false;
  text.resize(size);
  return ReadAll(fd, text.data(), size);
}

}  // namespace

const std::vector<HostileCase>& HostileCatalogue() {
  // Built once on first call. Each entry gives name, description, peer, comment size, small-window
  // flag, the limit that must end the case, and the expected kind and message, then optional
  // trailing flags; c.tls marks the TLS cases.
  static const std::vector<HostileCase> catalogue = {
      {"head-one-byte-per-second", "sends its head one byte per second, without end",
       HeadOneBytePerSecond, 100, false, Limit::kRead, "EIdReadTimeout", "Read Timeout"},
      {"header-lines-without-end", "sends header lines without end, at full speed",
       EndlessHeaderLines, 100, false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded.", true},
      {"tiny-header-lines-without-end", "sends 3-byte header lines without end, at full speed",
       EndlessTinyHeaderLines, 100, false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded.", true},
      {"head-of-60000-short-lines", "a 480 KB head of 60,000 six-byte header lines",
       ShortHeaderLines, 100, false, Limit::kNone, "success", "2 bytes", true},
      {"cookies-100000", "sets 100,000 cookies in one 2.2 MB head", ManyCookies, 100, false,
       Limit::kNone, "success", "2 bytes", true},
      {"header-line-without-end", "sends one header line that never ends", EndlessHeaderLine, 100,
       false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded", "Max line length exceeded."},
      {"body-without-end", "sends a body without Content-Length and without end", EndlessBody, 100,
       false, Limit::kNone, "EInvalidOperation", "Text exceeds memo capacity"},
      {"length-1e15-body-without-end", "announces Content-Length 10^15, sends without end",
       HugeLengthEndless, 100, false, Limit::kNone, "EInvalidOperation",
       "Text exceeds memo capacity"},
      {"length-1e15-closes-early", "announces Content-Length 10^15, closes after 1000 bytes",
       HugeLengthClosing, 100, false, Limit::kNone, "success", "1000 bytes"},
      {"chunk-7fffffff-without-end", "announces a chunk of 7fffffff bytes, sends without end",
       Chunk7fffffffEndless, 100, false, Limit::kNone, "EInvalidOperation",
       "Text exceeds memo capacity"},
      {"chunk-7fffffff-closes-early", "announces a chunk of 7fffffff bytes, closes after 1000",
       Chunk7fffffffClosing, 100, false, Limit::kNone, "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"chunk-ffffffffffffffff", "announces a chunk of ffffffffffffffff bytes, sends without end",
       Chunk64BitEndless, 100, false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded."},
      {"chunk-size-junk", "chunk-size lines with junk after the size and inside it", ChunkSizeJunk,
       100, false, Limit::kNone, "success", "5 bytes"},
      {"chunk-size-line-without-end", "sends a chunk-size line that never ends",
       EndlessChunkSizeLine, 100, false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded."},
      {"status-line-nul-8bit", "status line with a NUL inside the code and 8-bit bytes",
       StatusLineNulAnd8Bit, 100, false, Limit::kNone, "EIdHTTPProtocolException",
       Bytes("HTTP/1.1 2\0"
             "00 \xff\xfe")},
      {"header-nul-8bit", "NUL and 8-bit bytes in header names, values and a cookie",
       HeaderNulAnd8Bit, 100, false, Limit::kNone, "success", "3 bytes"},
      {"interim-100-without-end", "sends interim 100 heads without end, at full speed",
       EndlessInterimHeads, 100, false, Limit::kNone, "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded.", true},
      {"interim-100-every-250ms", "sends an interim 100 head every 250 ms, without end",
       SlowInterimHeads, 100, false, Limit::kRead, "EIdReadTimeout", "Read Timeout"},
      {"reset-while-body-is-sent", "resets after 64 KiB of a 16 MiB request", ResetWhileBodyIsSent,
       kLargeComment, true, Limit::kNone, "EIdSocketError", kSocketError10054},
      {"never-reads", "accepts and never reads a 16 MiB request", NeverReads, kLargeComment, true,
       Limit::kRead, "EIdSocketError", kSocketError10060},
      {"never-answers", "reads the request and never answers", NeverAnswers, 100, false,
       Limit::kRead, "EIdReadTimeout", "Read Timeout"},
      {"error-body-without-end", "404 with a body without end", ErrorBodyEndless, 100, false,
       Limit::kNone, "EIdHTTPProtocolException", "HTTP/1.1 404 Not Found"},
      {"error-body-stalls", "404 head, then nothing while the connection stays open",
       ErrorBodyStalls, 100, false, Limit::kErrorBody, "EIdReadTimeout", "Read Timeout"},
      {"tls-garbage-for-server-hello", "answers a TLS client hello with a plain HTTP reply",
       GarbageInsteadOfServerHello, 100, false, Limit::kNone, "EIdTLSHandshakeError",
       "TLS handshake with 127.0.0.1 failed: wrong version number", false, true},
      {"tls-stops-mid-handshake", "sends the start of a server hello, then nothing",
       StopsMidHandshake, 100, false, Limit::kConnect, "EIdSocketError", kSocketError10060, false,
       true},
      {"tls-closes-mid-handshake", "sends the start of a server hello, then closes",
       ClosesMidHandshake, 100, false, Limit::kNone, "EIdTLSHandshakeError",
       "TLS handshake with 127.0.0.1 failed: the server closed the connection", false, true},
      {"tls-1-0-only", "speaks TLS 1.0 only", Tls10Only, 100, false, Limit::kNone,
       "EIdTLSHandshakeError",
       "TLS handshake with 127.0.0.1 failed: the server offers no TLS 1.2 or newer (tlsv1 alert "
       "protocol version)",
       false, true},
      {"tls-renegotiation", "asks to renegotiate after reading the request", AsksRenegotiation, 100,
       false, Limit::kNone, "EIdTLSError",
       "TLS session with 127.0.0.1 failed: the server asked to renegotiate, which is refused",
       false, true},
      {"tls-body-without-end", "over TLS, a body without Content-Length and without end",
       TlsEndlessBody, 100, false, Limit::kNone, "EInvalidOperation", "Text exceeds memo capacity",
       false, true},
  };
  return catalogue;
}

Limits ShortLimits() {
  // Two-second connect and read limits; every other Limits field keeps its default.
  return Limits{.connect = milliseconds(2000), .read = milliseconds(2000)};
}

std::chrono::seconds Bound(const HostileCase& c, const Limits& limits) {
  // Three times the limit the case waits on, never under 60 s; with kRead and a 2000 ms read
  // limit, 3 × 2 s = 6 s, so 60 s. kNone leaves the limit at 0, which also gives 60 s.
  milliseconds limit{0};
  if (c.limit == Limit::kRead) limit = limits.read;
  if (c.limit == Limit::kErrorBody) limit = limits.error_body_wait;
  if (c.limit == Limit::kConnect) limit = limits.connect;
  return std::max(seconds(60), std::chrono::duration_cast<seconds>(3 * limit));
}

HostileResult RunHostileCase(const HostileCase& c, const Limits& run_limits) {
  // Cases flagged shipped_read_limit run under default Limits, whatever limits the run passes in.
  const Limits limits = c.shipped_read_limit ? Limits{} : run_limits;
  if (c.tls) TestPki::Get();  // made once, before the peer and the client are forked
  const int listen_fd = Listen(c.small_window);
  const int port = PortOf(listen_fd);
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("hostile case: no pipe");

  // Flushing before fork keeps buffered output from being written again by each child.
  std::fflush(nullptr);
  const pid_t peer = fork();
  if (peer == 0) {
    // The peer drops both pipe ends; holding the write end would keep the parent's read waiting
    // after the client had died.
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    RunPeer(c, listen_fd);
  }
  // The client is forked only if the peer was; -1 marks either failure for the check at the end.
  const pid_t client = peer < 0 ? -1 : fork();
  if (client == 0) {
    // Only the peer keeps the listening socket.
    close(listen_fd);
    close(pipe_fds[0]);
    RunClient(c, limits, port, pipe_fds[1]);
  }
  // The parent's write end must close so a client that exits without writing ends the reads below
  // instead of blocking them.
  close(listen_fd);
  close(pipe_fds[1]);

  HostileResult result;
  if (client > 0) {
    // Any short read clears kind, which the check below turns into "killed".
    if (!ReadAll(pipe_fds[0], &result.seconds, sizeof result.seconds) ||
        !ReadText(pipe_fds[0], result.kind) || !ReadText(pipe_fds[0], result.message)) {
      result.kind.clear();
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the client's resource use; ru_maxrss is its peak resident size, in KiB on
    // Linux.
    while (wait4(client, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    result.peak_kib = usage.ru_maxrss;
    // A client that exited normally but sent nothing gets "no outcome"; one ended by a signal gets
    // the signal's description, which is how an alarm from Bound shows up.
    if (!WIFEXITED(status) || result.kind.empty()) {
      result.kind = "killed";
      result.message = WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "no outcome";
    }
  }
  close(pipe_fds[0]);
  if (peer > 0) {
    // The peer may be sleeping for up to kPeerLifeSeconds, so it is killed whatever its state and
    // then reaped.
    kill(peer, SIGKILL);
    while (waitpid(peer, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  // Thrown only after the cleanup above, so a failed fork leaves no child process or open
  // descriptor behind.
  if (peer < 0 || client < 0) throw std::runtime_error("hostile case: cannot fork");
  return result;
}

// Makes reply text printable: \r, \n, \t and backslash become escape pairs, and other control or
// non-ASCII bytes become <xx> hex, so a NUL shows as <00> and byte 0xff as <ff>.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      // Five chars hold the four of "<xx>" and snprintf's terminating NUL.
      char hex[5];
      std::snprintf(hex, sizeof hex, "<%02x>", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace marrowby::testing
