// Splitting a post address into its parts and settling protocol, port and host. Pure functions:
// no name lookup, no network.
#pragma once

#include <string>
#include <string_view>

namespace marrowby {

struct AddressParts {
  std::string protocol;  // empty when the address has no "://"
  std::string user;
  std::string password;
  std::string host;
  std::string port_text;
  std::string path;  // begins with "/" (joined to the kept path when the address had none)
  std::string document;
  std::string query;     // with its leading "?" (or starting at "=")
  std::string fragment;  // never sent
};

// Splits url. kept_path is the path of the previous post of the run (empty at the first post),
// to which a path not beginning with "/" is joined.
AddressParts SplitAddress(std::string_view url, std::string_view kept_path);

struct Endpoint {
  bool https = false;
  std::string host;  // as written; goes to name lookup
  int port = 80;
  std::string host_value;  // the Host header value
  std::string target;      // path + document + query
};

// Settles protocol, port and host. Throws, in this order of checks: EIdUnknownProtocol (empty
// message) for another protocol without a port; EConvertError for a port text that is not an
// integer; EIdIOHandlerPropInvalid for https unless https_allowed.
Endpoint SettleAddress(const AddressParts& parts, bool https_allowed = false);

}  // namespace marrowby
