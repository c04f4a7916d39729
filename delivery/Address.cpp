/*
 * Turns a post address into its parts, then into the endpoint a request goes to. SplitAddress
 * first turns every backslash into a slash. With no "://", the whole text is a tail relative to
 * the previous post's path. Otherwise it peels off protocol, user information, host and port
 * before splitting the tail. SettleAddress reads only the AddressParts it is given: it supplies
 * the protocol's default port, checks the port range and https permission, and builds the Host
 * value and request target.
 */
#include "delivery/Address.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "delivery/IntegerText.h"
#include "platform/AsciiCase.h"
#include "platform/Exceptions.h"

namespace marrowby {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Where the query of a tail begins: its first "?", else its first "=", else its end.
std::size_t QueryStart(std::string_view tail) {
  // A "?" wins over an earlier "=": for "a=b?c" the document is "a=b" and the query "?c".
  const std::size_t question = tail.find('?');
  if (question != npos) return question;
  const std::size_t equals = tail.find('=');
  return equals != npos ? equals : tail.size();
}

// Splits tail into the part up to and including the last "/" before the query, the document and
// the query.
void SplitTail(std::string_view tail, std::string& path, std::string& document,
               std::string& query) {
  const std::size_t query_start = QueryStart(tail);
  // Only slashes before the query count, so "x/y.php?r=a/b" gives path "x/", document "y.php" and
  // query "?r=a/b".
  const std::size_t last_slash = tail.substr(0, query_start).rfind('/');
  const std::size_t document_start = last_slash == npos ? 0 : last_slash + 1;
  path = tail.substr(0, document_start);
  document = tail.substr(document_start, query_start - document_start);
  query = tail.substr(query_start);
}

// Cuts text before its first "#", moving what follows the "#" to fragment; false when it has none.
bool CutFragment(std::string& text, std::string& fragment) {
  const std::size_t hash = text.find('#');
  if (hash == npos) return false;
  fragment = text.substr(hash + 1);
  text.erase(hash);
  return true;
}

// Runs of "/" become one; a ".." segment removes itself and the segment before it.
std::string NormalisedPath(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    // A ".." at the root has nothing to remove and is dropped, so "/../a" becomes "/a" and the
    // result never climbs above "/".
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty()) {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  // The input's trailing slash is kept, so "/a/b/../c/" becomes "/a/c/"; with no segments left the
  // result is just "/".
  const bool trailing_slash = !path.empty() && path.back() == '/';
  std::string result = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) {
    result += segments[i];
    if (i + 1 < segments.size() || trailing_slash) result += '/';
  }
  return result;
}

}  // namespace

AddressParts SplitAddress(std::string_view url, std::string_view kept_path) {
  std::string address(url);
  std::replace(address.begin(), address.end(), '\\', '/');
  const std::string_view text = address;
  AddressParts parts;

  const std::size_t scheme_end = text.find("://");
  if (scheme_end == npos) {
    SplitTail(text, parts.path, parts.document, parts.query);
    CutFragment(parts.query, parts.fragment);
    // A relative or empty path is joined to the previous post's path and normalised: kept path
    // "/a/b" and "../c/doc.php?x=1" give path "/a/c/", document "doc.php" and query "?x=1". An
    // absolute path stays as written.
    if (parts.path.empty() || parts.path.front() != '/') {
      parts.path = NormalisedPath(std::string(kept_path) + "/" + parts.path);
    }
    return parts;
  }

  parts.protocol = text.substr(0, scheme_end);
  const std::string_view rest = text.substr(scheme_end + 3);
  const std::size_t authority_end = rest.find('/');
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail =
      authority_end == npos ? std::string_view() : rest.substr(authority_end + 1);

  std::string_view host_part = authority;
  const std::size_t at = authority.find('@');
  if (at != npos) {
    const std::string_view user_info = authority.substr(0, at);
    host_part = authority.substr(at + 1);
    const std::size_t colon = user_info.find(':');
    parts.user = user_info.substr(0, colon);
    // The password is kept only when a ":" follows a non-empty user: "u:p@h:8080" gives user "u",
    // password "p", host "h" and port text "8080", unchecked until SettleAddress.
    if (colon != npos && !parts.user.empty()) parts.password = user_info.substr(colon + 1);
  }
  const std::size_t port_colon = host_part.find(':');
  parts.host = host_part.substr(0, port_colon);
  if (port_colon != npos) parts.port_text = host_part.substr(port_colon + 1);

  SplitTail(tail, parts.path, parts.document, parts.query);
  // The tail was taken after the authority's "/", so the slash is put back to keep the path
  // absolute.
  parts.path.insert(parts.path.begin(), '/');
  // A "#" in the document ends it and leaves the query as written; otherwise the fragment is cut
  // from the query, so "?q#f" becomes "?q" with fragment "f".
  if (!CutFragment(parts.document, parts.fragment)) CutFragment(parts.query, parts.fragment);
  return parts;
}

Endpoint SettleAddress(const AddressParts& parts, bool https_allowed) {
  const std::string protocol = parts.protocol.empty() ? "http" : parts.protocol;
  const bool https = EqualsIgnoringCase(protocol, "https");

  std::string port_text = parts.port_text;
  if (port_text.empty()) {
    if (EqualsIgnoringCase(protocol, "http")) {
      port_text = "80";
    } else if (https) {
      port_text = "443";
    } else {
      throw EIdUnknownProtocol("");
    }
  }
  // A number outside the port range would otherwise be cut to 16 bits and reach another port.
  const std::optional<std::int64_t> port = ReadInteger(port_text);
  if (!port || *port < 0 || *port > 65535) {
    throw EConvertError(InvalidIntegerMessage(port_text));
  }
  // Checked after the port, so a bad port is reported before refused https.
  if (https && !https_allowed) throw EIdIOHandlerPropInvalid(messages::kIOHandlerPropInvalid);

  Endpoint endpoint;
  endpoint.https = https;
  endpoint.host = parts.host;
  endpoint.port = static_cast<int>(*port);
  // Only the exact text "80" is left out: an https address without a port gives "h:443", and "080"
  // gives "h:080" while connecting to port 80.
  endpoint.host_value = port_text == "80" ? parts.host : parts.host + ":" + port_text;
  endpoint.target = parts.path + parts.document + parts.query;
  if (endpoint.target.empty()) endpoint.target.push_back('/');
  return endpoint;
}

}  // namespace marrowby
