// https: a TLS session over a connected TcpConnection, run by the TLS module, which is loaded at
// the first https post. The reply reader reads from it as from the connection itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Socket.h"

struct MarrowbyTlsApi;
struct MarrowbyTlsContext;
struct MarrowbyTlsSession;
struct MarrowbyTlsFailure;

namespace marrowby {

// The authorities https posts trust: "system" (the TLS library's default paths), or the full path
// of a PEM file or of a folder of hashed certificates. Throws EIdTLSSetupError when the TLS module
// cannot be loaded or the authorities cannot be read; the message names the path.
class TlsTrust {
 public:
  explicit TlsTrust(std::string trust);
  ~TlsTrust();
  TlsTrust(const TlsTrust&) = delete;
  TlsTrust& operator=(const TlsTrust&) = delete;

  const std::string& Trust() const noexcept { return trust_; }

 private:
  friend class TlsChannel;
  std::string trust_;
  const MarrowbyTlsApi* api_ = nullptr;
  MarrowbyTlsContext* context_ = nullptr;
};

// One session with host over connection, which must stay alive and connected while it is used.
class TlsChannel {
 public:
  TlsChannel(const TlsTrust& trust, TcpConnection& connection, std::string host);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // Runs the handshake, verifying the server's certificate chain, dates and name. Every wait ends
  // at deadline, with EIdSocketError 10060 as for a connect that takes too long. Throws
  // EIdTLSHandshakeError, EIdTLSCertificateError or EIdSocketError.
  void Handshake(std::chrono::steady_clock::time_point deadline);

  // As TcpConnection::SendAll and Receive, through the session; Receive returns 0 when the server
  // has ended the session, with or without a close notice. Both also throw EIdTLSError.
  void SendAll(const char* data, std::size_t n, std::chrono::milliseconds limit);
  std::size_t Receive(char* buf, std::size_t max, std::chrono::milliseconds limit);

  // Sends a close notice if the session is sound and the connection takes it without waiting.
  // The connection itself is closed by its owner.
  void Close() noexcept;

 private:
  // Sends what the session has waiting for the server.
  void Flush(std::chrono::milliseconds limit);
  [[noreturn]] void Throw(const MarrowbyTlsFailure& failure);

  const MarrowbyTlsApi& api_;
  std::string trust_;
  TcpConnection& connection_;
  std::string host_;
  MarrowbyTlsSession* session_ = nullptr;
  std::vector<char> buffer_;  // bytes on their way between the connection and the session
};

}  // namespace marrowby
