// The head of a post request, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marrowby {

struct RequestHead {
  std::string target;      // sent as it is, never encoded
  std::string connection;  // "keep-alive" from the first post on
  std::string content_type;
  std::uint64_t content_length = 0;
  std::string host;                 // the Host value
  std::string authorization;        // empty: no line
  std::string proxy_authorization;  // empty: no line
  std::string cookie;               // empty: no line
};

// "POST <target> HTTP/1.0", the header lines in their fixed order (each folded when long), and
// the empty line; every line ended by CR LF.
std::string BuildRequestHead(const RequestHead& head);

// One header line ("Name: value", without line end) as it goes out: folded when longer than 1024
// characters, each resulting line trimmed at its end and ended by CR LF.
std::string FoldHeaderLine(std::string_view line);

}  // namespace marrowby
