// Hostile servers: each case is a peer on 127.0.0.1 that misbehaves in one way, and the failure a
// post to it must end with. A case runs in processes of its own (the peer in one, the posting
// client in another), so its wall time and the client's peak memory are its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "delivery/IdHTTP.h"

namespace marrowby::testing {

// The time limit that ends a case, if any.
enum class Limit { kNone, kRead, kErrorBody, kConnect };

struct HostileCase {
  const char* name;
  const char* what;      // what the peer does
  void (*peer)(int fd);  // plays the peer on the accepted connection
  std::size_t comment;   // bytes of the posted Comment field
  bool small_window;     // the peer's receive buffer is kept small
  Limit limit;
  const char* kind;     // the failure kind; "success" for a success
  std::string message;  // the failure's message; for a success "<n> bytes"
  // Read with the shipped read limit in every run: the case ends by its own bounds, and a slow
  // (sanitizer) build may take more than a short run's 2 s to take in its head.
  bool shipped_read_limit = false;
  bool tls = false;  // the client posts over https, trusting the test authority
};

struct HostileResult {
  std::string kind;  // as expected; "killed" when the client did not end by itself
  std::string message;
  double seconds = 0;  // from the start of the post to its outcome
  long peak_kib = 0;   // peak resident memory of the client process
};

const std::vector<HostileCase>& HostileCatalogue();

// The short limits the test suite runs with: reading and connecting give up after 2 s, the rest as
// shipped.
Limits ShortLimits();

// How long a case may take at most, given the limits.
std::chrono::seconds Bound(const HostileCase& c, const Limits& limits);

// Runs one case with limits (the shipped ones for a case that asks for them); a client still
// running after Bound() is killed.
HostileResult RunHostileCase(const HostileCase& c, const Limits& limits);

// text with CR, LF, tab and backslash written as C escapes and every other byte outside printable
// ASCII as two hexadecimal digits in angle brackets (NUL is <00>).
std::string Escaped(const std::string& text);

}  // namespace marrowby::testing
