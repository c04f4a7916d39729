/*
 * Makes a throwaway certificate folder once per process by running the PKI script, and wraps
 * OpenSSL server sessions over sockets the test servers accept. A TlsPeer builds its own context
 * from a TestPiki identity, and Accept must succeed before Read, Write, CloseNotify or
 * AskRenegotiation mean anything. Each call clears the error queue first, so SSL_get_error sees
 * only that call's failure.
 */
#include "tests/support/TlsPeer.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace marrowby::testing {

namespace {

std::string MakePki() {
  std::string folder = (std::filesystem::temp_directory_path() / "marrowby-pki.XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The folder is single-quoted for the shell, and the script's error output is merged into its
  // normal output.
  const std::string command = std::string(MARROWBY_TEST_PKI_SCRIPT) + " '" + folder + "' 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("make-test-pki failed");
  return folder;
}

}  // namespace

const TestPki& TestPki::Get() {
  // A function-local static: MakePki runs on the first Get only, and if it throws, the next Get
  // tries again.
  static const TestPki pki(MakePki());
  // Removed when the process that made it ends; forked peers end with _exit and leave it.
  static const struct Remover {
    ~Remover() {
      std::error_code ignored;
      std::filesystem::remove_all(pki.folder_, ignored);
    }
  } remover;
  return pki;
}

TlsPeer::TlsPeer(const TlsIdentity& identity, int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // With O_NONBLOCK cleared, SSL calls block until data arrives or the 10 s limit expires, instead
  // of failing with a want-read result.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const timeval limit{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

  const TestPki& pki = TestPki::Get();
  ctx_ = SSL_CTX_new(TLS_server_method());
  if (ctx_ == nullptr) throw std::runtime_error("test TLS server: no context");
  // Old versions need the lowest security level to be spoken at all.
  if (identity.min_version != 0 && identity.min_version < TLS1_2_VERSION) {
    SSL_CTX_set_security_level(ctx_, 0);
    SSL_CTX_set_cipher_list(ctx_, "DEFAULT:@SECLEVEL=0");
  }
  if (identity.min_version != 0) SSL_CTX_set_min_proto_version(ctx_, identity.min_version);
  if (identity.max_version != 0) SSL_CTX_set_max_proto_version(ctx_, identity.max_version);
  if (SSL_CTX_use_certificate_chain_file(ctx_, pki.File(identity.certificate + ".pem").c_str()) !=
          1 ||
      SSL_CTX_use_PrivateKey_file(ctx_, pki.File(identity.certificate + ".key").c_str(),
                                  SSL_FILETYPE_PEM) != 1) {
    // The context is freed here because a constructor that throws never reaches the destructor.
    SSL_CTX_free(ctx_);
    throw std::runtime_error("test TLS server: cannot use " + identity.certificate);
  }
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd);
}

TlsPeer::~TlsPeer() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

bool TlsPeer::Accept() {
  ERR_clear_error();
  return SSL_accept(ssl_) == 1;
}

ssize_t TlsPeer::Read(char* buf, std::size_t max) {
  ERR_clear_error();
  std::size_t got = 0;
  if (SSL_read_ex(ssl_, buf, max, &got) == 1) return static_cast<ssize_t>(got);
  // 0 means only a clean close notice; a timeout, reset or bare EOF gives -1.
  return SSL_get_error(ssl_, 0) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

bool TlsPeer::Write(const char* data, std::size_t n) {
  ERR_clear_error();
  std::size_t written = 0;
  // A short write counts as failure.
  return SSL_write_ex(ssl_, data, n, &written) == 1 && written == n;
}

void TlsPeer::CloseNotify() {
  ERR_clear_error();
  SSL_shutdown(ssl_);
}

void TlsPeer::AskRenegotiation() {
  ERR_clear_error();
  SSL_renegotiate(ssl_);
  // SSL_renegotiate only schedules the request; the handshake call sends it.
  SSL_do_handshake(ssl_);
}

}  // namespace marrowby::testing
