// Posts over https to a TLS server on 127.0.0.1 whose authority and certificates the test makes:
// verified delivery with the plain request's bytes, every failure with its message, the forms of
// the trusted authorities, the end of a session, and secure cookies.
#include <stdlib.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "delivery/IdHTTP.h"
#include "platform/Limits.h"
#include "tests/exchange/PostFixture.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TlsPeer.h"

namespace marrowby {
namespace {

using namespace marrowby::testing;
using std::chrono::milliseconds;

std::string HttpsUrl(const std::string& host, int port, const std::string& path = "/commits") {
  return "https://" + host + ":" + std::to_string(port) + path;
}

// SSL_CERT_FILE and SSL_CERT_DIR as a test sets them, put back when it ends.
class TrustEnvironment {
 public:
  TrustEnvironment() {
    for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
      const char* value = getenv(name);
      saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~TrustEnvironment() {
    const char* names[] = {"SSL_CERT_FILE", "SSL_CERT_DIR"};
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(names[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(names[i]);
      }
    }
  }

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(Https, TrustedPostIsDeliveredExact) {
  const TestPki& pki = TestPki::Get();
  struct Row {
    const char* name;
    std::string trust;
    const char* host;
  } rows[] = {
      {"authority file, IP literal", pki.File("ca.pem"), "127.0.0.1"},
      {"hashed folder, IP literal", pki.File("ca-folder"), "127.0.0.1"},
      {"authority file, name", pki.File("ca.pem"), "localhost"},
      {"leading zeros name the same address", pki.File("ca.pem"), "127.000.000.001"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({Answer(kOkReply)}, TlsIdentity{});
    IdHTTP http;
    http.SetHttpsTrust(row.trust);
    EXPECT_EQ(Post(http, HttpsUrl(row.host, server.Port())).text, "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0],
              ExpectedRequest("/commits", row.host + (":" + std::to_string(server.Port()))));
  }
}

TEST(Https, SystemTrustIsTheLibrarysDefaultPaths) {
  const TestPki& pki = TestPki::Get();
  const TrustEnvironment environment;
  {
    SCOPED_TRACE("the test authority is not in the system's store");
    ScriptedServer server({Answer(kOkReply)}, TlsIdentity{});
    IdHTTP http;
    http.SetHttpsTrust("system");
    const Outcome got = Post(http, server.Url("/"));
    EXPECT_EQ(got.kind, "EIdTLSCertificateError");
    EXPECT_EQ(got.message,
              "Certificate of 127.0.0.1 not trusted: unable to get local issuer "
              "certificate");
  }
  {
    SCOPED_TRACE("SSL_CERT_FILE names the test authority");
    setenv("SSL_CERT_FILE", pki.File("ca.pem").c_str(), 1);
    ScriptedServer server({Answer(kOkReply)}, TlsIdentity{});
    IdHTTP http;
    http.SetHttpsTrust("system");
    EXPECT_EQ(Post(http, server.Url("/")).text, "ok");
  }
}

TEST(Https, HandshakeFailuresSendNothing) {
  const TestPki& pki = TestPki::Get();
  struct Row {
    const char* name;
    std::optional<TlsIdentity> identity;  // none: a plain server plays the script
    Script script;
    const char* host;
    const char* kind;
    const char* message;
  } rows[] = {
      {"another authority", TlsIdentity{.certificate = "stranger"}, Answer(kOkReply), "127.0.0.1",
       "EIdTLSCertificateError",
       "Certificate of 127.0.0.1 not trusted: unable to get local issuer certificate"},
      {"name mismatch, IP literal", TlsIdentity{.certificate = "other-name"}, Answer(kOkReply),
       "127.0.0.1", "EIdTLSCertificateError",
       "Certificate name mismatch: the server's certificate is not for 127.0.0.1"},
      {"name mismatch, name", TlsIdentity{.certificate = "other-name"}, Answer(kOkReply),
       "localhost", "EIdTLSCertificateError",
       "Certificate name mismatch: the server's certificate is not for localhost"},
      {"expired", TlsIdentity{.certificate = "expired"}, Answer(kOkReply), "127.0.0.1",
       "EIdTLSCertificateError", "Certificate of 127.0.0.1 has expired"},
      {"not yet valid", TlsIdentity{.certificate = "future"}, Answer(kOkReply), "127.0.0.1",
       "EIdTLSCertificateError", "Certificate of 127.0.0.1 is not yet valid"},
      {"TLS 1.1 only", TlsIdentity{.min_version = TLS1_1_VERSION, .max_version = TLS1_1_VERSION},
       Answer(kOkReply), "127.0.0.1", "EIdTLSHandshakeError",
       "TLS handshake with 127.0.0.1 failed: the server offers no TLS 1.2 or newer "
       "(tlsv1 alert protocol version)"},
      {"plain HTTP answer",
       std::nullopt,
       {Send("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"), Close()},
       "127.0.0.1",
       "EIdTLSHandshakeError",
       "TLS handshake with 127.0.0.1 failed: wrong version number"},
      {"closed during the handshake",
       std::nullopt,
       {Wait(100), Close()},
       "localhost",
       "EIdTLSHandshakeError",
       "TLS handshake with localhost failed: the server closed the connection"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<ScriptedServer> server;
    if (row.identity) {
      server.emplace(std::vector<Script>{row.script}, *row.identity);
    } else {
      server.emplace(std::vector<Script>{row.script});
    }
    IdHTTP http;
    http.SetHttpsTrust(pki.File("ca.pem"));
    const Outcome got = Post(http, HttpsUrl(row.host, server->Port()));
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.message, row.message);
    EXPECT_TRUE(server->Requests().empty());
  }
}

TEST(Https, AuthoritiesThatCannotBeUsedFailBeforeConnecting) {
  const TestPki& pki = TestPki::Get();
  const TempFolder folder;
  folder.Write("notes.txt", "no certificate here\n");
  std::filesystem::create_directory(folder.Path() / "empty");
  std::filesystem::create_directory(folder.Path() / "unhashed");
  std::filesystem::copy_file(pki.File("ca.pem"), folder.Path() / "unhashed" / "ca.pem");
  struct Row {
    std::string trust;
    std::string message;
  } rows[] = {
      {folder.Str() + "/missing.pem",
       "HTTPS_CA \"" + folder.Str() + "/missing.pem\" cannot be read: No such file or directory"},
      {folder.Str() + "/notes.txt",
       "HTTPS_CA \"" + folder.Str() + "/notes.txt\" holds no certificate"},
      {pki.File("server.key"), "HTTPS_CA \"" + pki.File("server.key") + "\" holds no certificate"},
      {folder.Str() + "/empty", "HTTPS_CA \"" + folder.Str() +
                                    "/empty\" holds no certificate under a hashed name (openssl "
                                    "rehash makes them)"},
      {folder.Str() + "/unhashed", "HTTPS_CA \"" + folder.Str() +
                                       "/unhashed\" holds no certificate under a hashed name "
                                       "(openssl rehash makes them)"},
  };
  ScriptedServer server({Answer(kOkReply)}, TlsIdentity{});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trust);
    IdHTTP http;
    http.SetHttpsTrust(row.trust);
    const Outcome got = Post(http, server.Url("/"));
    EXPECT_EQ(got.kind, "EIdTLSSetupError");
    EXPECT_EQ(got.message, row.message);
  }
  EXPECT_EQ(server.Accepted(), 0);
}

// The reply is read from the session as from a plain connection: every script ends the same
// over both, whether or not the server sends a close notice before it closes.
TEST(Https, RepliesEndAsOverAPlainConnection) {
  const TestPki& pki = TestPki::Get();
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Row {
    const char* name;
    Script script;
  } rows[] = {
      {"length, close notice", Answer(ok + "Content-Length: 5\r\n\r\nhello")},
      {"length, no close notice",
       {ReadRequest(), Send(ok + "Content-Length: 5\r\n\r\nhello"), Drop()}},
      {"until close, close notice", Answer("HTTP/1.0 200 OK\r\n\r\nline 1\nline 2\r\n")},
      {"until close, no close notice",
       {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\nline 1\nline 2\r\n"), Drop()}},
      {"length cut short", {ReadRequest(), Send(ok + "Content-Length: 10\r\n\r\nabcd"), Drop()}},
      {"chunked", Answer(ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")},
      {"cut inside a chunk",
       {ReadRequest(), Send(ok + "Transfer-Encoding: chunked\r\n\r\n9\r\nabc"), Drop()}},
      {"2xx cut after a header line", {ReadRequest(), Send(ok + "Server: x\r\n"), Drop()}},
      {"closed without an answer", {ReadRequest(), Close()}},
      {"refused", Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!")},
      {"no reply data in time", {ReadRequest(), Send(ok), Wait(3000)}},
      {"reset", {ReadRequest(), Send(ok), Reset()}},
      {"body past capacity",
       Answer("HTTP/1.0 200 OK\r\n\r\n" + std::string(kMemoCapacity + 1, 'b'))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer plain({row.script});
    ScriptedServer tls({row.script}, TlsIdentity{});
    Outcome outcomes[2];
    int i = 0;
    for (const ScriptedServer* server : {&plain, &tls}) {
      IdHTTP http;
      http.SetHttpsTrust(pki.File("ca.pem"));
      http.SetLimits({.read = milliseconds(300), .error_body_wait = milliseconds(300)});
      outcomes[i++] = Post(http, server->Url("/"));
    }
    EXPECT_EQ(outcomes[1].text, outcomes[0].text);
    EXPECT_EQ(outcomes[1].kind, outcomes[0].kind);
    EXPECT_EQ(outcomes[1].message, outcomes[0].message);
    EXPECT_EQ(outcomes[1].number, outcomes[0].number);
    EXPECT_EQ(outcomes[1].error_body, outcomes[0].error_body);
    ASSERT_EQ(tls.Requests().size(), 1u);
    EXPECT_EQ(tls.Requests()[0], ExpectedRequest("/", "127.0.0.1:" + std::to_string(tls.Port())));
  }
}

TEST(Https, SecureCookiesGoOnlyOverHttps) {
  const TestPki& pki = TestPki::Get();
  ScriptedServer tls({Answer("HTTP/1.1 200 OK\r\nSet-Cookie: s=1; secure\r\nSet-Cookie: p=2\r\n"
                             "Content-Length: 2\r\n\r\nok"),
                      Answer(kOkReply)},
                     TlsIdentity{});
  ScriptedServer plain({Answer(kOkReply)});
  IdHTTP http;
  http.SetHttpsTrust(pki.File("ca.pem"));
  EXPECT_EQ(Post(http, tls.Url("/")).text, "ok");
  EXPECT_EQ(Post(http, tls.Url("/")).text, "ok");
  EXPECT_EQ(Post(http, plain.Url("/")).text, "ok");
  ASSERT_EQ(tls.Requests().size(), 2u);
  EXPECT_EQ(tls.Requests()[1], ExpectedRequest("/", "127.0.0.1:" + std::to_string(tls.Port()),
                                               "Cookie: p=2; s=1\r\n"));
  ASSERT_EQ(plain.Requests().size(), 1u);
  EXPECT_EQ(plain.Requests()[0],
            ExpectedRequest("/", "127.0.0.1:" + std::to_string(plain.Port()), "Cookie: p=2\r\n"));
}

TEST(Https, KeptSessionIsClosedWithANoticeByTheNextPost) {
  const TestPki& pki = TestPki::Get();
  ScriptedServer server(
      {{ReadRequest(),
        Send("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\none"),
        ReadRequest()},
       Answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo")},
      TlsIdentity{});
  IdHTTP http;
  http.SetHttpsTrust(pki.File("ca.pem"));
  EXPECT_EQ(Post(http, server.Url("/a")).text, "one");
  EXPECT_EQ(server.OpenClientConnections(), 1);
  EXPECT_EQ(Post(http, server.Url("/b")).text, "two");
  // The first session's second read ended at the close notice: nothing else arrived on it.
  EXPECT_EQ(server.CloseNotices(), 1);
  ASSERT_EQ(server.Requests().size(), 3u);
  EXPECT_EQ(server.Requests()[1], "");
  EXPECT_EQ(server.Requests()[2],
            ExpectedRequest("/b", "127.0.0.1:" + std::to_string(server.Port())));
}

TEST(Https, RenegotiationRequestEndsThePostAtOnce) {
  const TestPki& pki = TestPki::Get();
  ScriptedServer server({{ReadRequest(), Renegotiate(), Wait(5000)}},
                        TlsIdentity{.max_version = TLS1_2_VERSION});
  IdHTTP http;
  http.SetHttpsTrust(pki.File("ca.pem"));
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = Post(http, server.Url("/"));
  EXPECT_EQ(got.kind, "EIdTLSError");
  EXPECT_EQ(got.message,
            "TLS session with 127.0.0.1 failed: the server asked to renegotiate, which is refused");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

}  // namespace
}  // namespace marrowby
