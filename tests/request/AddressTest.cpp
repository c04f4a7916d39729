#include <gtest/gtest.h>

#include <string>

#include "delivery/Address.h"
#include "platform/Exceptions.h"

namespace marrowby {
namespace {

struct SplitRow {
  const char* label;
  const char* url;
  const char* kept_path;
  AddressParts parts;
};

TEST(Address, SplitsIntoParts) {
  const SplitRow rows[] = {
      {"every part",
       "http://u:p@h:81/a/b/doc.php?x=1#f",
       "",
       {"http", "u", "p", "h", "81", "/a/b/", "doc.php", "?x=1", "f"}},
      {"empty user name empties the password",
       "http://:p@h/",
       "",
       {"http", "", "", "h", "", "/", "", "", ""}},
      {"user without password",
       "http://u@h:8080",
       "",
       {"http", "u", "", "h", "8080", "/", "", "", ""}},
      {"query starts at = without ?",
       "http://h/a/b=c/d",
       "",
       {"http", "", "", "h", "", "/a/", "b", "=c/d", ""}},
      {"# in the document keeps the query",
       "http://h/a/page#f?x=1",
       "",
       {"http", "", "", "h", "", "/a/", "page", "?x=1", "f"}},
      {"? right after the host belongs to the host",
       "http://h?x=1/p",
       "",
       {"http", "", "", "h?x=1", "", "/", "p", "", ""}},
      {"backslashes become slashes",
       "http:\\\\h\\dir\\page",
       "",
       {"http", "", "", "h", "", "/dir/", "page", "", ""}},
      {"no protocol: joined to nothing at the first post",
       "x/y?q#f",
       "",
       {"", "", "", "", "", "/x/", "y", "?q", "f"}},
      {"no protocol: joined to the kept path",
       "x/y",
       "/x/",
       {"", "", "", "", "", "/x/x/", "y", "", ""}},
      {"no protocol: runs of / and ..",
       "../up//page",
       "/a/b/",
       {"", "", "", "", "", "/a/up/", "page", "", ""}},
      {"no protocol: .. above the root",
       "../../../p",
       "/a/",
       {"", "", "", "", "", "/", "p", "", ""}},
      {"no protocol: a path from the root is kept as written",
       "/p//q/r",
       "/a/",
       {"", "", "", "", "", "/p//q/", "r", "", ""}},
  };
  for (const SplitRow& row : rows) {
    SCOPED_TRACE(row.label);
    const AddressParts got = SplitAddress(row.url, row.kept_path);
    const AddressParts& want = row.parts;
    EXPECT_EQ(got.protocol, want.protocol);
    EXPECT_EQ(got.user, want.user);
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.port_text, want.port_text);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.document, want.document);
    EXPECT_EQ(got.query, want.query);
    EXPECT_EQ(got.fragment, want.fragment);
  }
}

struct SettleRow {
  const char* label;
  std::string url;
  const char* kept_path;
  const char* host;
  int port;
  const char* host_value;
  std::string target;
};

TEST(Address, SettlesHostPortAndTarget) {
  const SettleRow rows[] = {
      {"port, path, document and query", "http://H:8080/path/page?x=1", "", "H", 8080, "H:8080",
       "/path/page?x=1"},
      {"nothing after the host", "http://host", "", "host", 80, "host", "/"},
      {"only a slash after the host", "http://host/", "", "host", 80, "host", "/"},
      {"port 80 gives the bare host", "http://host:80/a", "", "host", 80, "host", "/a"},
      {"leading zero keeps the port text", "http://host:080/a", "", "host", 80, "host:080", "/a"},
      {"hexadecimal port text", "http://host:$50/", "", "host", 80, "host:$50", "/"},
      {"empty port text", "http://host:/a", "", "host", 80, "host", "/a"},
      {"user and password are never sent", "http://user:secret@host:8080/p/", "", "host", 8080,
       "host:8080", "/p/"},
      {"backslashes", "http://host\\dir\\page.php", "", "host", 80, "host", "/dir/page.php"},
      {"# in the document", "http://h/a/page#top", "", "h", 80, "h", "/a/page"},
      {"# in the query", "http://h/a/page?x=1#top", "", "h", 80, "h", "/a/page?x=1"},
      {"query from =", "http://h/a/b=c", "", "h", 80, "h", "/a/b=c"},
      {"blanks and high bytes unencoded", "http://h/a b/\xE4\xFF?q=x y", "", "h", 80, "h",
       "/a b/\xE4\xFF?q=x y"},
      {"protocol in capitals", "HTTP://h/x", "", "h", 80, "h", "/x"},
      {"? right after the host", "http://h?x=1", "", "h?x=1", 80, "h?x=1", "/"},
      {"other protocol with a port", "ftp://h:21/x", "", "h", 21, "h:21", "/x"},
      {"no protocol, first post", "dir/page.php", "", "", 80, "", "/dir/page.php"},
      {"no protocol, second post", "dir/page.php", "/dir/", "", 80, "", "/dir/dir/page.php"},
      {"no protocol, ..", "../up/page", "/a/b/", "", 80, "", "/a/up/page"},
  };
  for (const SettleRow& row : rows) {
    SCOPED_TRACE(row.label);
    const Endpoint got = SettleAddress(SplitAddress(row.url, row.kept_path));
    EXPECT_EQ(got.host, row.host);
    EXPECT_EQ(got.port, row.port);
    EXPECT_EQ(got.host_value, row.host_value);
    EXPECT_EQ(got.target, row.target);
  }
}

struct RefusalRow {
  const char* label;
  const char* url;
  const char* kind;
  const char* message;
};

TEST(Address, RefusesBeforeConnecting) {
  const RefusalRow rows[] = {
      {"other protocol without port", "ftp://h/x", "EIdUnknownProtocol", ""},
      {"port text not a number", "http://h:8o/", "EConvertError",
       "'8o' is not a valid integer value"},
      {"port text with a blank", "http://h: 80/", "EConvertError",
       "' 80' is not a valid integer value"},
      {"port check before https", "https://h:x/", "EConvertError",
       "'x' is not a valid integer value"},
      {"port check of another protocol", "gopher://h:x/", "EConvertError",
       "'x' is not a valid integer value"},
      {"port above the range", "http://h:65536/", "EConvertError",
       "'65536' is not a valid integer value"},
      {"negative port", "http://h:-1/", "EConvertError", "'-1' is not a valid integer value"},
      {"https", "https://h/", "EIdIOHandlerPropInvalid", "IOHandler value is not valid"},
      {"https in capitals with a port", "HTTPS://h:443/", "EIdIOHandlerPropInvalid",
       "IOHandler value is not valid"},
  };
  for (const RefusalRow& row : rows) {
    SCOPED_TRACE(row.label);
    try {
      SettleAddress(SplitAddress(row.url, ""));
      ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), row.kind);
      EXPECT_EQ(e.Message(), row.message);
    }
  }
}

}  // namespace
}  // namespace marrowby
