// The server side of TLS for test peers: a throw-away authority with its server certificates, and
// OpenSSL sessions over accepted sockets.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace marrowby::testing {

// The folder that tests/support/make-test-pki filled, made once per process and removed at its
// end. File("ca.pem") is the authority; see the script for the certificates.
class TestPki {
 public:
  static const TestPki& Get();
  std::string File(const std::string& name) const { return folder_ + "/" + name; }

 private:
  explicit TestPki(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

// What a test server presents: a certificate of the TestPki (its name without ".pem") and the
// protocol versions it speaks (TLS1_VERSION... ; 0 leaves the library's bound).
struct TlsIdentity {
  std::string certificate = "server";
  int min_version = 0;
  int max_version = 0;
};

// One server session over an accepted socket. The socket is made blocking with 10 s limits on
// every receive and send, so no step of a test peer can hang.
class TlsPeer {
 public:
  TlsPeer(const TlsIdentity& identity, int fd);
  ~TlsPeer();
  TlsPeer(const TlsPeer&) = delete;
  TlsPeer& operator=(const TlsPeer&) = delete;

  // Runs the server's side of the handshake; false when it fails.
  bool Accept();
  // > 0 bytes read, 0 at the client's close, < 0 on failure.
  ssize_t Read(char* buf, std::size_t max);
  bool Write(const char* data, std::size_t n);
  // Sends a close notice.
  void CloseNotify();
  // Asks the client to renegotiate (TLS 1.2) and runs what the library does on its side.
  void AskRenegotiation();

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace marrowby::testing
