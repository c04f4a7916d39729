// What the post tests share: the form body they post, the request a server must receive for it,
// and a post's outcome, success or failure, as plain values.
#pragma once

#include <string>
#include <string_view>

#include "delivery/FormBody.h"
#include "delivery/IdHTTP.h"
#include "platform/Exceptions.h"
#include "tests/support/ScriptedServer.h"

namespace marrowby::testing {

inline FormBody MakeBody(std::string_view comment = "Fixed a bug<br>") {
  FormBody body(LocalDateTime{2024, 3, 5, 14, 7, 9, 45});
  body.AddTextField("Revision", "42");
  body.AddTextField("Repository", "/repos/main");
  body.AddTextField("Author", "anna");
  body.AddTextField("Comment", comment);
  return body;
}

// The bytes of MakeBody(), as the server must receive them.
inline constexpr const char* kMadeBody =
    "----------030524140709045\r\n"
    "Content-Disposition: form-data; name=\"Revision\"\r\n\r\n42\r\n"
    "----------030524140709045\r\n"
    "Content-Disposition: form-data; name=\"Repository\"\r\n\r\n/repos/main\r\n"
    "----------030524140709045\r\n"
    "Content-Disposition: form-data; name=\"Author\"\r\n\r\nanna\r\n"
    "----------030524140709045\r\n"
    "Content-Disposition: form-data; name=\"Comment\"\r\n\r\nFixed a bug<br>\r\n"
    "\r\n----------030524140709045--\r\n";

// The request the server must receive; extra_lines come after User-Agent, each with its CR LF.
inline std::string ExpectedRequest(const std::string& target, const std::string& host,
                                   const std::string& extra_lines = {}) {
  return "POST " + target +
         " HTTP/1.0\r\n"
         "Connection: keep-alive\r\n"
         "Content-Type: multipart/form-data; boundary=--------030524140709045\r\n"
         "Content-Length: 382\r\n"
         "Host: " +
         host +
         "\r\n"
         "Accept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
         extra_lines + "\r\n" + kMadeBody;
}

struct Outcome {
  std::string text;
  std::string kind;  // failure kind; empty for a success
  std::string message;
  int number = 0;  // socket error number or reply code
  std::string error_body;
};

inline Outcome Post(IdHTTP& http, const std::string& url, FormBody body = MakeBody()) {
  Outcome outcome;
  try {
    outcome.text = http.PostFormBody(url, body);
  } catch (const EIdHTTPProtocolException& e) {
    outcome = {{}, e.ClassName(), e.Message(), e.ReplyCode(), e.ErrorBody()};
  } catch (const EIdSocketError& e) {
    outcome = {{}, e.ClassName(), e.Message(), e.Number(), {}};
  } catch (const Exception& e) {
    outcome = {{}, e.ClassName(), e.Message(), 0, {}};
  }
  return outcome;
}

// Replaces every "{P}" in text with port.
inline std::string WithPort(std::string text, int port) {
  for (std::size_t at; (at = text.find("{P}")) != std::string::npos;) {
    text.replace(at, 3, std::to_string(port));
  }
  return text;
}

inline const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

inline Script Answer(std::string reply) {
  return {ReadRequest(), Send(std::move(reply)), Close()};
}

}  // namespace marrowby::testing
