// Whole posts against a scripted server on 127.0.0.1: the request as the server receives it, the
// outcome of every kind of reply and breakdown, and what a run keeps between posts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "delivery/FormBody.h"
#include "delivery/IdHTTP.h"
#include "platform/Exceptions.h"
#include "platform/Limits.h"
#include "tests/exchange/PostFixture.h"
#include "tests/support/ScriptedServer.h"

namespace marrowby {
namespace {

using namespace marrowby::testing;
using std::chrono::milliseconds;

// A port on 127.0.0.1 that refuses connections for as long as this lives: it is bound (without
// SO_REUSEADDR, so nobody else can take it) and never listens.
class ClosedPort {
 public:
  ClosedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("no port to hold closed");
    }
    port_ = ntohs(address.sin_port);
  }
  ~ClosedPort() { close(fd_); }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;

  int Port() const noexcept { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

TEST(Post, RequestAsTheServerReceivesIt) {
  struct Row {
    const char* url;
    const char* target;
    const char* host;
  } rows[] = {
      {"http://127.0.0.1:{P}/path/page?x=1", "/path/page?x=1", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}", "/", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}/", "/", "127.0.0.1:{P}"},
      {"http://127.0.0.1:0{P}/a", "/a", "127.0.0.1:0{P}"},
      {"http://LocalHost:{P}/a", "/a", "LocalHost:{P}"},
      {"http://user:secret@127.0.0.1:{P}/a", "/a", "127.0.0.1:{P}"},
      {"http:\\\\127.0.0.1:{P}\\dir\\page", "/dir/page", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}/dir/page#part", "/dir/page", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}/p?x=1#part", "/p?x=1", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}/a/b=c/d", "/a/b=c/d", "127.0.0.1:{P}"},
      {"http://127.0.0.1:{P}/a b/\xe9t\xe9?q=x y&r=%41", "/a b/\xe9t\xe9?q=x y&r=%41",
       "127.0.0.1:{P}"},
      {"HTTP://127.0.0.1:{P}/x", "/x", "127.0.0.1:{P}"},
      {"ftp://127.0.0.1:{P}/x", "/x", "127.0.0.1:{P}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    ScriptedServer server({Answer(kOkReply)});
    IdHTTP http;
    EXPECT_EQ(Post(http, WithPort(row.url, server.Port())).text, "ok");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], ExpectedRequest(row.target, WithPort(row.host, server.Port())));
  }
}

// Runs play in a child process on a network of its own, whose loopback holds no other program's
// ports, and returns what play returned. Nothing when the system gives no such network.
std::optional<std::string> InPrivateNetwork(const std::function<std::string()>& play) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    // A new user namespace gives the rights a new network needs to a user without them.
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) _exit(2);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd < 0 || ioctl(fd, SIOCGIFFLAGS, &loopback) != 0) _exit(2);
    loopback.ifr_flags = static_cast<short>(loopback.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &loopback) != 0) _exit(2);
    close(fd);
    std::string text;
    try {
      text = play();
    } catch (const std::exception& e) {
      text = std::string("failed: ") + e.what();
    }
    for (std::size_t sent = 0; sent < text.size();) {
      const ssize_t n = write(out[1], text.data() + sent, text.size() - sent);
      if (n <= 0) _exit(1);
      sent += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char block[4096];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) text.append(block, n);
  close(out[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 2) return std::nullopt;
  return text;
}

TEST(Post, HostValueForWellKnownPorts) {
  struct Row {
    const char* url;
    const char* host;
    int port;
  } rows[] = {
      {"http://127.0.0.1/", "127.0.0.1", 80},
      {"http://127.0.0.1:80/", "127.0.0.1", 80},
      {"http://127.0.0.1:080/", "127.0.0.1:080", 80},
      {"http://127.0.0.1:8080/", "127.0.0.1:8080", 8080},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    // Port 80 and 8080 of the machine may be taken; a network of the test's own has them free.
    const std::optional<std::string> got = InPrivateNetwork([&] {
      ScriptedServer server({Answer(kOkReply)}, row.port);
      IdHTTP http;
      const std::string text = Post(http, row.url).text;
      const std::vector<std::string> requests = server.Requests();
      return text + '\0' + (requests.size() == 1 ? requests[0] : "no single request");
    });
    if (!got) GTEST_SKIP() << "this system gives a test no network of its own";
    EXPECT_EQ(*got, "ok" + std::string(1, '\0') + ExpectedRequest("/", row.host));
  }
}

TEST(Post, RefusalsComeBeforeAnyNetworkActivity) {
  struct Row {
    const char* url;
    const char* kind;
    const char* message;
  } rows[] = {
      {"https://127.0.0.1:{P}/", "EIdIOHandlerPropInvalid", "IOHandler value is not valid"},
      {"HTTPS://127.0.0.1/", "EIdIOHandlerPropInvalid", "IOHandler value is not valid"},
      {"ftp://127.0.0.1/x", "EIdUnknownProtocol", ""},
      {"http://127.0.0.1:8x/", "EConvertError", "'8x' is not a valid integer value"},
      {"https://127.0.0.1:abc/", "EConvertError", "'abc' is not a valid integer value"},
      {"http://127.0.0.1:{P}?x=1", "EConvertError", "'{P}?x=1' is not a valid integer value"},
      {"http://127.0.0.1:70000/", "EConvertError", "'70000' is not a valid integer value"},
  };
  ScriptedServer server({Answer(kOkReply)});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    IdHTTP http;
    const Outcome got = Post(http, WithPort(row.url, server.Port()));
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.message, WithPort(row.message, server.Port()));
  }
  EXPECT_EQ(server.Accepted(), 0);
}

TEST(Post, ConnectingFailures) {
  const std::string long_label(70, 'a');
  const ClosedPort closed;
  struct Row {
    std::string url;
    std::string message;
  } rows[] = {
      {"http://127.0.0.1:" + std::to_string(closed.Port()) + "/",
       "Socket Error # 10061\r\nConnection refused."},
      {"http://" + long_label + ".invalid/", "Socket Error # 11001\r\nHost not found."},
      // An address without "://" has an empty host, which no lookup finds.
      {"page", "Socket Error # 11001\r\nHost not found."},
      {"http://127.0.0.1:0/", "Socket Error # 10049\r\nCannot assign requested address."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    IdHTTP http;
    const Outcome got = Post(http, row.url);
    EXPECT_EQ(got.kind, "EIdSocketError");
    EXPECT_EQ(got.message, row.message);
  }
}

TEST(Post, NoSocketCanBeAllocated) {
  // With the descriptor limit at the lowest free descriptor, no socket can be made.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = open("/dev/null", O_RDONLY);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  // Nothing that needs a descriptor (the sanitizers' type checks included) runs until the limit
  // is back.
  std::exception_ptr failure;
  {
    IdHTTP http;
    FormBody body = MakeBody();
    try {
      http.PostFormBody("http://127.0.0.1:1/", body);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_TRUE(failure);
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    EXPECT_STREQ(e.ClassName(), "EIdInvalidSocket");
    EXPECT_EQ(e.Message(), "Cannot allocate socket.");
  }
}

TEST(Post, ConnectGivesUpAfterItsLimit) {
  // A listener whose queue is full drops further connection attempts unanswered.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  std::vector<Outcome> outcomes;
  for (int i = 0; i < 4; ++i) {
    IdHTTP http;
    http.SetLimits({.connect = milliseconds(300),
                    .read = milliseconds(100),
                    .error_body_wait = milliseconds(100)});
    outcomes.push_back(Post(http, url));
  }
  close(fd);
  bool timed_out = false;
  for (const Outcome& o : outcomes) {
    timed_out |= o.message == "Socket Error # 10060\r\nConnection timed out.";
  }
  EXPECT_TRUE(timed_out);
}

TEST(Post, ReplyBreakdowns) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string chunked = ok + "Transfer-Encoding: chunked\r\n\r\n";
  struct Row {
    const char* name;
    Script script;
    const char* kind;
    std::string message;
  } rows[] = {
      {"closed without an answer",
       {ReadRequest(), Close()},
       "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"closed after the status line",
       {ReadRequest(), Send(ok), Close()},
       "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"2xx closed after a header line",
       {ReadRequest(), Send(ok + "Server: x\r\n"), Close()},
       "EIdException",
       "Undefined situation"},
      {"refused chunked closed at a line end",
       {ReadRequest(), Send("HTTP/1.1 500 E\r\nTransfer-Encoding: chunked\r\n"), Close()},
       "EIdNotConnected",
       "Not Connected"},
      {"refused chunked closed inside a line",
       {ReadRequest(), Send("HTTP/1.1 500 E\r\nTransfer-Encoding: chunked\r\nSer"), Close()},
       "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"reset",
       {ReadRequest(), Send(ok), Reset()},
       "EIdSocketError",
       "Socket Error # 10054\r\nConnection reset by peer."},
      {"line too long",
       {ReadRequest(), Send(ok + std::string(20000, 'x')), Wait(5000)},
       "EIdReadLnMaxLineLengthExceeded",
       "Max line length exceeded."},
      {"Content-Range",
       {ReadRequest(), Send(ok + "Content-Range: bytes 0-x/9\r\n\r\n"), Close()},
       "EConvertError",
       "'x' is not a valid integer value"},
      {"Set-cookie2 port list",
       {ReadRequest(), Send(ok + "Set-Cookie2: a=1; Port=\"80,8x\"\r\n\r\n"), Close()},
       "EConvertError",
       "'8x' is not a valid integer value"},
      {"closed inside a chunk",
       {ReadRequest(), Send(chunked + "9\r\nabc"), Close()},
       "EIdConnClosedGracefully",
       "Connection Closed Gracefully."},
      {"no reply data in time",
       {ReadRequest(), Send(ok), Wait(5000)},
       "EIdReadTimeout",
       "Read Timeout"},
      {"no error body in time",
       {ReadRequest(), Send("HTTP/1.1 404 Not Found\r\n\r\nsome"), Wait(5000)},
       "EIdReadTimeout",
       "Read Timeout"},
      {"body past capacity",
       {ReadRequest(), Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(kMemoCapacity + 1, 'b')),
        Close()},
       "EInvalidOperation",
       "Text exceeds memo capacity"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({row.script});
    IdHTTP http;
    http.SetLimits({.connect = milliseconds(5000),
                    .read = milliseconds(200),
                    .error_body_wait = milliseconds(200)});
    const Outcome got = Post(http, server.Url("/"));
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.message, row.message);
  }
}

TEST(Post, RefusedReplies) {
  struct Row {
    std::string reply;
    std::string status_line;
    int code;
    std::string error_body;
  } rows[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!", "HTTP/1.1 404 Not Found",
       404, "not here!"},
      {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\n\r\nmoved",
       "HTTP/1.1 302 Found", 302, "moved"},
      {"HTTP/1.1 201 Created\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 201 Created", 201, ""},
      {"HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 304 Not Modified", 304,
       ""},
      {"Nonsense\r\n\r\n", "Nonsense", -1, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status_line);
    ScriptedServer server({Answer(row.reply)});
    IdHTTP http;
    const Outcome got = Post(http, server.Url("/"));
    EXPECT_EQ(got.kind, "EIdHTTPProtocolException");
    EXPECT_EQ(got.message, row.status_line);
    EXPECT_EQ(got.number, row.code);
    EXPECT_EQ(got.error_body, row.error_body);
    EXPECT_EQ(server.Accepted(), 1);
  }
}

// The address space the process has taken so far, in bytes.
rlim_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST(Post, AnnouncedLengthsTakeNoRoomBeforeTheirBytesArrive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  // A reply that announces far more than it sends, read with little address space to spare:
  // only what arrives may take room.
  const struct {
    std::string reply;
    std::string kind;
    std::string message;
    std::string text;  // of a success, or the error body
  } rows[] = {
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 50000000\r\n\r\nabc", "EIdHTTPProtocolException",
       "HTTP/1.1 404 Not Found", "abc"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\nabc", "", "", "abc"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n7fffffff\r\nabc",
       "EIdConnClosedGracefully", "Connection Closed Gracefully.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    ScriptedServer server({Answer(row.reply)});
    IdHTTP http;
    FormBody body = MakeBody();
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = AddressSpaceInUse() + (rlim_t{24} << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    Outcome got;
    try {
      got = Post(http, server.Url("/"), std::move(body));
    } catch (const std::bad_alloc&) {
      got.kind = "std::bad_alloc";
    }
    setrlimit(RLIMIT_AS, &saved);
    EXPECT_EQ(got.kind, row.kind);
    EXPECT_EQ(got.message, row.message);
    EXPECT_EQ(got.kind == "EIdHTTPProtocolException" ? got.error_body : got.text, row.text);
  }
#endif
}

TEST(Post, ErrorBodyWaitIsTwoSecondsByDefault) {
  ScriptedServer server({{ReadRequest(), Send("HTTP/1.1 500 Oops\r\n\r\npartial"), Wait(6000)}});
  IdHTTP http;
  const auto start = std::chrono::steady_clock::now();
  const Outcome got = Post(http, server.Url("/"));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(got.kind, "EIdReadTimeout");
  EXPECT_EQ(got.message, "Read Timeout");
  EXPECT_GE(waited, milliseconds(1990));
}

TEST(Post, SendingBreakdowns) {
  FormBody big = MakeBody(std::string(std::size_t{16} * 1024 * 1024, 'c'));
  {
    SCOPED_TRACE("peer resets without reading");
    ScriptedServer server({{Reset()}});
    IdHTTP http;
    const Outcome got = Post(http, server.Url("/"), big);
    EXPECT_EQ(got.kind, "EIdSocketError");
    EXPECT_TRUE(got.number == 10054 || got.number == 10053) << got.number;
  }
  {
    SCOPED_TRACE("peer never reads");
    ScriptedServer server({{Wait(5000), Reset()}});
    IdHTTP http;
    http.SetLimits({.connect = milliseconds(5000),
                    .read = milliseconds(200),
                    .error_body_wait = milliseconds(200)});
    const Outcome got = Post(http, server.Url("/"), big);
    EXPECT_EQ(got.message, "Socket Error # 10060\r\nConnection timed out.");
  }
}

TEST(Post, SuccessBodies) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  const std::string binary("a\0b\x80\xff\r\nz", 8);
  struct Row {
    const char* name;
    std::string reply;
    std::string text;
  } rows[] = {
      {"204 with bytes after", "HTTP/1.1 204 No Content\r\n\r\nignored", ""},
      {"Content-Length 0", ok + "Content-Length: 0\r\n\r\n", ""},
      {"Content-Length 10, close after 4", ok + "Content-Length: 10\r\n\r\nabcd", "abcd"},
      {"huge Content-Length", ok + "Content-Length: 1000000000000000\r\n\r\nabc", "abc"},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"chunk extension", ok + "Transfer-Encoding: chunked\r\n\r\n5;a=b\r\nhello\r\n0\r\n\r\n",
       "hello"},
      {"capital C", ok + "Transfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", "hello"},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nline 1\nline 2\r\n", "line 1\nline 2\r\n"},
      {"interim 100 first", "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi",
       "hi"},
      {"bytes 0 and 128+", ok + "Content-Length: 8\r\n\r\n" + binary, binary},
      {"Content-Length wins over chunked",
       ok + "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server({Answer(row.reply)});
    IdHTTP http;
    const Outcome got = Post(http, server.Url("/"));
    EXPECT_EQ(got.kind, "") << got.message;
    EXPECT_EQ(got.text, row.text);
  }
}

TEST(Post, KeepAliveLeavesTheConnectionOpenUntilTheNextPost) {
  ScriptedServer server(
      {Answer("HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\none"),
       Answer("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\ntwo")});
  IdHTTP http;
  EXPECT_EQ(Post(http, server.Url("/a")).text, "one");
  EXPECT_EQ(server.OpenClientConnections(), 1);
  EXPECT_EQ(Post(http, server.Url("/b")).text, "two");
  // The second post came on a connection of its own.
  EXPECT_EQ(server.Accepted(), 2);
  EXPECT_EQ(server.OpenClientConnections(), 0);
  ASSERT_EQ(server.Requests().size(), 2u);
  EXPECT_EQ(server.Requests()[1],
            ExpectedRequest("/b", "127.0.0.1:" + std::to_string(server.Port())));
}

TEST(Post, FailedReplyAskingKeepAliveLeavesTheConnectionOpen) {
  ScriptedServer server(
      {Answer("HTTP/1.1 404 No\r\nConnection: keep-alive\r\nContent-Length: 0\r\n\r\n"),
       Answer("HTTP/1.1 404 No\r\nContent-Length: 0\r\n\r\n")});
  IdHTTP http;
  EXPECT_EQ(Post(http, server.Url("/")).number, 404);
  EXPECT_EQ(server.OpenClientConnections(), 1);
  EXPECT_EQ(Post(http, server.Url("/")).number, 404);
  EXPECT_EQ(server.OpenClientConnections(), 0);
}

TEST(Post, ChallengesLeaveAuthenticatorsForLaterPosts) {
  struct Row {
    const char* challenge;
    const char* next_lines;  // what the next post carries after User-Agent
  } rows[] = {
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"r\"\r\n",
       "Authorization: Basic Og==\r\n"},
      {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Negotiate\r\n", ""},
      {"HTTP/1.1 401 Unauthorized\r\n", ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"p\"\r\n",
       "Proxy-Authorization: Basic Og==\r\n"},
      {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest x\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.challenge);
    ScriptedServer server({Answer(std::string(row.challenge) + "Content-Length: 0\r\n\r\n"),
                           Answer(kOkReply), Answer(kOkReply)});
    IdHTTP http;
    const Outcome first = Post(http, server.Url("/"));
    EXPECT_EQ(first.kind, "EIdHTTPProtocolException");
    EXPECT_EQ(first.message + "\r\n",
              std::string(row.challenge).substr(0, std::string(row.challenge).find('\n') + 1));
    EXPECT_EQ(Post(http, server.Url("/")).text, "ok");
    EXPECT_EQ(Post(http, server.Url("/")).text, "ok");
    ASSERT_EQ(server.Requests().size(), 3u);
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(server.Requests()[0], ExpectedRequest("/", host));
    EXPECT_EQ(server.Requests()[1], ExpectedRequest("/", host, row.next_lines));
    EXPECT_EQ(server.Requests()[2], ExpectedRequest("/", host, row.next_lines));
  }
}

TEST(Post, BothAuthenticatorsThenCookiesInOrder) {
  ScriptedServer server({Answer("HTTP/1.1 401 U\r\nWWW-Authenticate: Basic\r\nSet-Cookie: a=1\r\n"
                                "Content-Length: 0\r\n\r\n"),
                         Answer("HTTP/1.1 407 P\r\nProxy-Authenticate: Basic\r\n"
                                "Set-Cookie: b=2; path=/x/\r\nContent-Length: 0\r\n\r\n"),
                         Answer(kOkReply)});
  IdHTTP http;
  EXPECT_EQ(Post(http, server.Url("/x/")).number, 401);
  EXPECT_EQ(Post(http, server.Url("/x/")).number, 407);
  EXPECT_EQ(Post(http, server.Url("/x/page")).text, "ok");
  ASSERT_EQ(server.Requests().size(), 3u);
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(server.Requests()[1], ExpectedRequest("/x/", host,
                                                  "Authorization: Basic Og==\r\n"
                                                  "Cookie: a=1\r\n"));
  EXPECT_EQ(server.Requests()[2], ExpectedRequest("/x/page", host,
                                                  "Authorization: Basic Og==\r\n"
                                                  "Proxy-Authorization: Basic Og==\r\n"
                                                  "Cookie: b=2; a=1\r\n"));
}

}  // namespace
}  // namespace marrowby
