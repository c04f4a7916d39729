// The bounds a run holds a peer and the results view to, each with its shipped value, in one
// place. Build a Limits with designated initializers (Limits{.read = ...}): the fields share
// types, so a positional list could swap two of them unseen.
#pragma once

#include <chrono>
#include <cstddef>

namespace marrowby {

// The most the results view holds, in bytes. Setting a longer text fails with
// EInvalidOperation "Text exceeds memo capacity": this bound is what keeps a huge log or reply
// from exhausting memory.
inline constexpr std::size_t kMemoCapacity = std::size_t{64} * 1024 * 1024;

struct Limits {
  // Connecting gives up after this with the socket error WSAETIMEDOUT (10060).
  std::chrono::milliseconds connect{30000};
  // A wait for reply data (or for room to send) gives up after this, and so does a reply whose
  // heads, interim ones included, are not all in this long after reading began: a head trickled
  // in never trips a single wait.
  std::chrono::milliseconds read{60000};
  // Each wait for data while the body of a refused reply is read.
  std::chrono::milliseconds error_body_wait{2000};
  // Longest reply line in bytes, counted with a CR before its LF but without the LF.
  std::size_t line_length = 16384;
  // Bytes that all heads of one reply may take together, each line counted with its line end as
  // two bytes: bounds a head without end and a run of interim heads without end.
  std::size_t head_budget = std::size_t{4} * 1024 * 1024;
  // A success body longer than this fails with EInvalidOperation "Text exceeds memo capacity";
  // the body of a refused reply is cut to it.
  std::size_t body_capacity = kMemoCapacity;
  // The most cookies the store keeps: storing one more drops the one stored longest ago (a cookie
  // set again counts as stored anew). Bounds what a server setting cookies without end costs.
  std::size_t stored_cookies = 150;
  // The longest Cookie value a request carries: cookies are taken newest first, and one whose
  // text no longer fits is left out.
  std::size_t cookie_text = 8190;
};

}  // namespace marrowby
