// Reading a 60 MiB reply: PostFormBody against curl, both fetching the same reply from the same
// server on 127.0.0.1. Prints the median time and throughput of each and their ratio.
//
//   bench_delivery [runs]   (default 7; curl must be on the PATH)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "delivery/FormBody.h"
#include "delivery/IdHTTP.h"

namespace marrowby {
namespace {

constexpr std::size_t kBodySize = std::size_t{60} * 1024 * 1024;

// Answers every request with the same reply, then closes the connection.
class ReplyServer {
 public:
  ReplyServer() {
    std::string body(kBodySize, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    reply_ = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body;
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~ReplyServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/reply"; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listen_fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ReadRequest(fd);
      for (std::size_t sent = 0; sent < reply_.size();) {
        const ssize_t n = send(fd, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      char sink[4096];
      while (recv(fd, sink, sizeof sink, 0) > 0) {
      }
      close(fd);
    }
  }

  // Reads the head and as many body bytes as its Content-Length says.
  static void ReadRequest(int fd) {
    std::string request;
    char buf[65536];
    std::size_t wanted = std::string::npos;
    while (request.size() < wanted) {
      const ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0) return;
      request.append(buf, static_cast<std::size_t>(got));
      const std::size_t end = request.find("\r\n\r\n");
      if (wanted == std::string::npos && end != std::string::npos) {
        std::size_t length = 0;
        for (const char* name : {"Content-Length: ", "content-length: "}) {
          const std::size_t at = request.find(name);
          if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
        }
        wanted = end + 4 + length;
      }
    }
  }

  std::string reply_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double Median(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

double MiBPerSecond(double seconds) {
  return static_cast<double>(kBodySize) / 1048576.0 / seconds;
}

// Seconds PostFormBody takes; 0 when the text is not the whole body.
double TimePost(IdHTTP& http, const std::string& url) {
  FormBody body;
  body.AddTextField("Revision", "42");
  body.AddTextField("Repository", "/repos/main");
  body.AddTextField("Author", "anna");
  body.AddTextField("Comment", "benchmark<br>");
  const auto start = std::chrono::steady_clock::now();
  const std::string text = http.PostFormBody(url, body);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return text.size() == kBodySize ? took.count() : 0;
}

// Seconds curl reports for the transfer into output; 0 when it failed.
double TimeCurl(const std::string& url, const std::string& output) {
  const std::string command = "curl -s -o '" + output +
                              "' -w '%{time_total} %{size_download}' -X POST "
                              "--data 'Revision=42' '" +
                              url + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  double took = 0;
  unsigned long long bytes = 0;
  const int read = std::fscanf(pipe, "%lf %llu", &took, &bytes);
  const int status = pclose(pipe);
  if (output != "/dev/null") unlink(output.c_str());
  return status == 0 && read == 2 && bytes == kBodySize ? took : 0;
}

}  // namespace
}  // namespace marrowby

int main(int argc, char** argv) {
  using namespace marrowby;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  ReplyServer server;
  IdHTTP http;
  // curl discarding the body, as asked for; and, for context, curl keeping it in memory (a file
  // on tmpfs), which like PostFormBody has to fill fresh pages with it.
  const std::string kept = "/dev/shm/marrowby-bench-" + std::to_string(getpid());
  const bool tmpfs = access("/dev/shm", W_OK) == 0;

  // The rounds interleave the three so that a change in the machine's load touches each alike;
  // round 0 warms up.
  std::vector<double> ours, curl, curl_kept;
  for (int round = 0; round <= runs; ++round) {
    const double a = TimePost(http, server.Url());
    const double b = TimeCurl(server.Url(), "/dev/null");
    const double c = tmpfs ? TimeCurl(server.Url(), kept) : 1;
    if (a <= 0 || b <= 0 || c <= 0) {
      std::fprintf(stderr, a <= 0 ? "PostFormBody failed\n" : "curl failed\n");
      return 1;
    }
    if (round == 0) continue;
    ours.push_back(a);
    curl.push_back(b);
    curl_kept.push_back(c);
  }

  const double ours_s = Median(ours);
  const double curl_s = Median(curl);
  const double kept_s = Median(curl_kept);
  std::printf("reply body: %zu bytes, median of %d runs each\n", kBodySize, runs);
  std::printf("PostFormBody: %8.1f ms  %8.1f MiB/s\n", ours_s * 1000, MiBPerSecond(ours_s));
  std::printf("curl:         %8.1f ms  %8.1f MiB/s   (-o /dev/null)\n", curl_s * 1000,
              MiBPerSecond(curl_s));
  if (tmpfs) {
    std::printf("curl:         %8.1f ms  %8.1f MiB/s   (-o /dev/shm file, body kept in memory)\n",
                kept_s * 1000, MiBPerSecond(kept_s));
  }
  std::printf("PostFormBody / curl throughput: %.2f (against /dev/null)\n", curl_s / ours_s);
  if (tmpfs) {
    std::printf("PostFormBody / curl throughput: %.2f (against the body kept in memory)\n",
                kept_s / ours_s);
  }
  return 0;
}
