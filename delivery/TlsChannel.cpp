/*
 * Runs https over a TcpConnection by driving the module's memory-only TLS engine. TlsTrust loads
 * the module, keeping its function table in a function-local static, and builds a verifying
 * context from the trust setting. Each TlsChannel makes one session from that context and keeps
 * the table and the trust string for error messages. Handshake, SendAll and Receive pull the bytes
 * the session queues for the server into buffer_ and send them, and push the bytes received from
 * the connection back into the session. Every failure goes through Throw, which turns the module's
 * failure kind into the matching exception.
 */
#include "delivery/TlsChannel.h"

#include "delivery/tls/TlsEntry.h"
#include "platform/Deadline.h"
#include "platform/DottedQuad.h"
#include "platform/Exceptions.h"
#include "platform/Module.h"

namespace marrowby {

namespace {

// Encrypted bytes are received and sent in blocks of this many bytes at most.
constexpr std::size_t kCipherBlock = 32768;

// Thrown when the connect deadline has already passed or a handshake read timed out, so a slow
// handshake looks like a slow connect.
constexpr int kTimedOut = 10060;

// api stays null until a load succeeds, so a failed load throws here and is tried again on the
// next call.
const MarrowbyTlsApi& TlsModule() {
  static const MarrowbyTlsApi* api = nullptr;
  if (api != nullptr) return *api;
  std::string failure;
  void* entry = LoadModuleEntry(ModuleCandidates(kTlsModuleFileName, MARROWBY_BUILD_TLS_MODULE),
                                kTlsEntryName, "TLS module", failure);
  if (entry == nullptr) throw EIdTLSSetupError(failure);
  // The entry function returns the module's function table; only its pointer is kept.
  api = reinterpret_cast<MarrowbyTlsEntry>(entry)();
  return *api;
}

// trust appears only in the messages about the authorities, and host only in the handshake,
// certificate and session messages; any other kind, kMarrowbyTlsSetup among them, becomes a setup
// error carrying the reason.
[[noreturn]] void ThrowFailure(const MarrowbyTlsFailure& failure, const std::string& host,
                               const std::string& trust) {
  const std::string reason = failure.reason;
  const std::string handshake = "TLS handshake with " + host + " failed: ";
  const std::string authorities = "HTTPS_CA \"" + trust + "\" ";
  switch (failure.kind) {
    case kMarrowbyTlsTrustUnreadable:
      throw EIdTLSSetupError(authorities + "cannot be read: " + reason);
    case kMarrowbyTlsTrustEmpty:
      throw EIdTLSSetupError(authorities + "holds no certificate");
    case kMarrowbyTlsTrustFolderEmpty:
      throw EIdTLSSetupError(
          authorities + "holds no certificate under a hashed name (openssl rehash makes them)");
    case kMarrowbyTlsHandshake:
      throw EIdTLSHandshakeError(handshake + reason);
    case kMarrowbyTlsVersion:
      throw EIdTLSHandshakeError(handshake + "the server offers no TLS 1.2 or newer (" + reason +
                                 ")");
    case kMarrowbyTlsClosedInHandshake:
      throw EIdTLSHandshakeError(handshake + "the server closed the connection");
    case kMarrowbyTlsUntrusted:
      throw EIdTLSCertificateError("Certificate of " + host + " not trusted: " + reason);
    case kMarrowbyTlsNameMismatch:
      throw EIdTLSCertificateError(
          "Certificate name mismatch: the server's certificate is not for " + host);
    case kMarrowbyTlsExpired:
      throw EIdTLSCertificateError("Certificate of " + host + " has expired");
    case kMarrowbyTlsNotYetValid:
      throw EIdTLSCertificateError("Certificate of " + host + " is not yet valid");
    case kMarrowbyTlsRenegotiation:
      throw EIdTLSError("TLS session with " + host +
                        " failed: the server asked to renegotiate, which is refused");
    case kMarrowbyTlsSession:
      throw EIdTLSError("TLS session with " + host + " failed: " + reason);
    default:
      throw EIdTLSSetupError("TLS could not be set up: " + reason);
  }
}

// A deadline already reached throws the timeout rather than passing a zero or negative wait on.
std::chrono::milliseconds TimeLeftToConnect(std::chrono::steady_clock::time_point deadline) {
  const std::chrono::milliseconds left = TimeLeft(deadline);
  if (left <= std::chrono::milliseconds::zero()) throw EIdSocketError(kTimedOut);
  return left;
}

}  // namespace

// A failed module load or context throws from here, so the destructor never runs with a null
// context; no host is involved yet, hence the empty one.
TlsTrust::TlsTrust(std::string trust) : trust_(std::move(trust)), api_(&TlsModule()) {
  MarrowbyTlsFailure failure{};
  context_ = api_->new_context(trust_.c_str(), &failure);
  if (context_ == nullptr) ThrowFailure(failure, {}, trust_);
}

TlsTrust::~TlsTrust() {
  api_->free_context(context_);
}

TlsChannel::TlsChannel(const TlsTrust& trust, TcpConnection& connection, std::string host)
    : api_(*trust.api_),
      trust_(trust.trust_),
      connection_(connection),
      host_(std::move(host)),
      buffer_(kCipherBlock) {
  std::uint32_t address = 0;
  const bool ip_literal = IsDottedQuad(host_, &address);
  // The address as the certificate states it: a literal such as 127.000.000.001 is 127.0.0.1.
  const std::string name =
      ip_literal
          ? std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
                std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff)
          : host_;
  MarrowbyTlsFailure failure{};
  // ip_literal 1 makes the module check the certificate's IP addresses and send no SNI.
  session_ = api_.new_session(trust.context_, name.c_str(), ip_literal ? 1 : 0, &failure);
  if (session_ == nullptr) Throw(failure);
}

TlsChannel::~TlsChannel() {
  api_.free_session(session_);
}

void TlsChannel::Throw(const MarrowbyTlsFailure& failure) {
  // The alert that tells the server why, if the connection takes it at once.
  try {
    // A zero limit means the alert is sent only if it goes without waiting; an error from sending
    // is swallowed so that the session's own failure is the one thrown.
    Flush(std::chrono::milliseconds::zero());
  } catch (const Exception&) {
  }
  ThrowFailure(failure, host_, trust_);
}

void TlsChannel::Flush(std::chrono::milliseconds limit) {
  // Drains the session in blocks of kCipherBlock until take_outgoing returns 0, sending each block
  // in full before taking the next.
  for (std::size_t n; (n = api_.take_outgoing(session_, buffer_.data(), buffer_.size())) > 0;) {
    connection_.SendAll(buffer_.data(), n, limit);
  }
}

void TlsChannel::Handshake(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    MarrowbyTlsFailure failure{};
    const int status = api_.handshake(session_, &failure);
    if (status == kMarrowbyTlsFailed) Throw(failure);
    // Sent before the done check, because the last handshake round can still leave the client's
    // final messages queued.
    Flush(TimeLeftToConnect(deadline));
    if (status == kMarrowbyTlsDone) return;
    std::size_t got = 0;
    try {
      // Each receive waits only for the time left to the deadline, and its timeout is reported as
      // the connect timeout.
      got = connection_.Receive(buffer_.data(), buffer_.size(), TimeLeftToConnect(deadline));
    } catch (const EIdReadTimeout&) {
      throw EIdSocketError(kTimedOut);
    }
    // A got of 0 marks the server's close in the session, so the next handshake round fails
    // instead of asking for more bytes.
    if (api_.put_received(session_, buffer_.data(), got, &failure) != kMarrowbyTlsDone) {
      Throw(failure);
    }
  }
}

// write encrypts all n bytes into the session's outgoing queue; Flush then sends them within
// limit.
void TlsChannel::SendAll(const char* data, std::size_t n, std::chrono::milliseconds limit) {
  MarrowbyTlsFailure failure{};
  if (api_.write(session_, data, n, &failure) != kMarrowbyTlsDone) Throw(failure);
  Flush(limit);
}

// limit applies to each wait, not to the whole call: every want-read receives one more block from
// the connection.
std::size_t TlsChannel::Receive(char* buf, std::size_t max, std::chrono::milliseconds limit) {
  for (;;) {
    MarrowbyTlsFailure failure{};
    std::size_t got = 0;
    const int status = api_.read(session_, buf, max, &got, &failure);
    if (status == kMarrowbyTlsFailed) Throw(failure);
    Flush(limit);
    if (status == kMarrowbyTlsDone) return got;
    if (status == kMarrowbyTlsClosed) return 0;
    // A received 0 marks the end of stream, after which read reports closed and this returns 0.
    const std::size_t received = connection_.Receive(buffer_.data(), buffer_.size(), limit);
    if (api_.put_received(session_, buffer_.data(), received, &failure) != kMarrowbyTlsDone) {
      Throw(failure);
    }
  }
}

// The module queues a notice only for an established session that has not failed; the zero-wait
// flush and the swallowed errors keep this noexcept.
void TlsChannel::Close() noexcept {
  api_.close(session_);
  try {
    Flush(std::chrono::milliseconds::zero());
  } catch (const Exception&) {
  }
}

}  // namespace marrowby
