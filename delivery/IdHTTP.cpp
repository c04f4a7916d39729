#include "delivery/IdHTTP.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "delivery/Address.h"
#include "delivery/ByteSource.h"
#include "delivery/CookieStore.h"
#include "delivery/ReplyReader.h"
#include "delivery/RequestHead.h"
#include "delivery/TlsChannel.h"
#include "platform/Deadline.h"
#include "platform/Exceptions.h"
#include "platform/Socket.h"

namespace marrowby {

namespace {

// The authenticators never get credentials: Base64 of an empty user name, ":" and an empty
// password.
constexpr const char* kBasicWithoutCredentials = "Basic Og==";

// The body is sent in blocks of this many bytes at most.
constexpr std::size_t kSendBlock = 32768;

class ConnectionSource : public ByteSource {
 public:
  // tls: the session over connection for an https post, else nullptr.
  ConnectionSource(TcpConnection& connection, TlsChannel* tls, std::chrono::milliseconds wait)
      : connection_(connection), tls_(tls), wait_(wait) {}

  std::size_t Receive(char* buf, std::size_t max) override {
    std::chrono::milliseconds wait = wait_;
    if (deadline_ != std::chrono::steady_clock::time_point::max()) {
      const std::chrono::milliseconds left = TimeLeft(deadline_);
      if (left <= std::chrono::milliseconds::zero()) throw EIdReadTimeout(messages::kReadTimeout);
      wait = std::min(wait, left);
    }
    return tls_ != nullptr ? tls_->Receive(buf, max, wait) : connection_.Receive(buf, max, wait);
  }

  std::chrono::milliseconds SetWaitLimit(std::chrono::milliseconds limit) override {
    return std::exchange(wait_, limit);
  }

  void SetDeadline(std::chrono::steady_clock::time_point deadline) override {
    deadline_ = deadline;
  }

 private:
  TcpConnection& connection_;
  TlsChannel* tls_;
  std::chrono::milliseconds wait_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace

struct IdHTTP::State {
  Limits limits;
  std::string kept_path;
  Authenticators authenticators;
  CookieStore cookies;
  std::string https_trust;
  std::unique_ptr<TlsTrust> trust;  // made at the first https post
  TcpConnection connection;         // at most one open connection
  std::unique_ptr<TlsChannel> tls;  // over connection, for an https post

  void Send(const char* data, std::size_t n) {
    if (tls) {
      tls->SendAll(data, n, limits.read);
    } else {
      connection.SendAll(data, n, limits.read);
    }
  }

  void CloseConnection() noexcept {
    if (tls) {
      tls->Close();
      tls.reset();
    }
    connection.Close();
  }
};

IdHTTP::IdHTTP() : state_(std::make_unique<State>()) {}

IdHTTP::~IdHTTP() {
  state_->CloseConnection();
}

void IdHTTP::SetLimits(const Limits& limits) {
  state_->limits = limits;
  state_->cookies.SetLimits(limits);
}

void IdHTTP::SetHttpsTrust(std::string trust) {
  if (trust == state_->https_trust) return;
  state_->https_trust = std::move(trust);
  state_->trust.reset();
}

std::string IdHTTP::PostFormBody(const std::string& url, FormBody& body) {
  State& state = *state_;
  // Every post connects anew, even when the last reply asked to keep its connection: the
  // connection is kept only until the next post, never used for a second request.
  state.CloseConnection();

  const AddressParts parts = SplitAddress(url, state.kept_path);
  state.kept_path = parts.path;
  const Endpoint endpoint = SettleAddress(parts, !state.https_trust.empty());
  // Authorities that cannot be read fail the post before any lookup or connection.
  if (endpoint.https && !state.trust) state.trust = std::make_unique<TlsTrust>(state.https_trust);

  try {
    state.connection.Open();
    const std::uint32_t address = ResolveHost(endpoint.host);
    // The connect limit covers the TCP connect and the TLS handshake together.
    const auto connect_deadline = DeadlineAfter(state.limits.connect);
    state.connection.Connect(address, endpoint.port, state.limits.connect);
    if (endpoint.https) {
      state.tls = std::make_unique<TlsChannel>(*state.trust, state.connection, endpoint.host);
      state.tls->Handshake(connect_deadline);
    }

    RequestHead head;
    head.target = endpoint.target;
    head.connection = "keep-alive";
    head.content_type = body.ContentType();
    head.content_length = body.Size();
    head.host = endpoint.host_value;
    if (state.authenticators.origin_basic) head.authorization = kBasicWithoutCredentials;
    if (state.authenticators.proxy_basic) head.proxy_authorization = kBasicWithoutCredentials;
    head.cookie = state.cookies.CookieTextFor(endpoint.host, parts.path, CookieStore::Clock::now(),
                                              endpoint.https);
    const std::string head_bytes = BuildRequestHead(head);
    state.Send(head_bytes.data(), head_bytes.size());

    body.Rewind();
    std::array<char, kSendBlock> block;
    for (std::uint64_t left = body.Size(); left > 0;) {
      const std::size_t got = body.Read(
          block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kSendBlock)));
      if (got == 0) break;
      state.Send(block.data(), got);
      left -= got;
    }
  } catch (...) {
    state.CloseConnection();
    throw;
  }

  ConnectionSource source(state.connection, state.tls.get(), state.limits.read);
  ReplyReader reader(source, ReplyContext{.cookies = state.cookies,
                                          .post_host = endpoint.host,
                                          .authenticators = state.authenticators,
                                          .limits = state.limits});
  try {
    std::string text = reader.Read();
    if (!reader.KeepConnection()) state.CloseConnection();
    return text;
  } catch (...) {
    if (!reader.KeepConnection()) state.CloseConnection();
    throw;
  }
}

}  // namespace marrowby
