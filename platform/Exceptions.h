// The failure kinds of the program. Every failure is an object of one of these classes carrying
// the one message text the user finally reads; ClassName() names the kind for the last-resort
// display. The network kinds derive from EIdException.
#pragma once

#include <exception>
#include <string>

namespace marrowby {

// Base of every failure: one message text.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

 private:
  std::string message_;
};

#define MARROWBY_FAILURE_KIND(Kind, Base)                             \
  class Kind : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const noexcept override { return #Kind; } \
  }

// Each fixed message text is kept beside its kind, as the failure carries it. Whether a text
// ends in "." is its own: the default error display (DefaultErrorText) appends one "." to a text
// whose last byte sorts after ".", and the last-resort display one to a text not ending in ".",
// so "Read Timeout" reads "Read Timeout." and "Connection Closed Gracefully." keeps its one.

// The results view cannot store a text.
MARROWBY_FAILURE_KIND(EInvalidOperation, Exception);
namespace messages {
inline constexpr const char* kTextExceedsCapacity = "Text exceeds memo capacity";
// An allocation that failed, wherever it was (a std::bad_alloc, shown as the failure's text).
inline constexpr const char* kOutOfMemory = "Out of memory";
}  // namespace messages
// A file cannot be opened ("Cannot open file "...").
MARROWBY_FAILURE_KIND(EFOpenError, Exception);
// A number or time that cannot be converted (see InvalidIntegerMessage).
MARROWBY_FAILURE_KIND(EConvertError, Exception);
// "'%s' is not a valid integer value" with the text for %s.
std::string InvalidIntegerMessage(const std::string& text);

// Base of all network failures; raised itself for "Undefined situation".
MARROWBY_FAILURE_KIND(EIdException, Exception);
namespace messages {
inline constexpr const char* kUndefinedSituation = "Undefined situation";
}
// Base of EIdConnClosedGracefully.
MARROWBY_FAILURE_KIND(EIdSilentException, EIdException);
// The peer closed the connection where more data was required.
MARROWBY_FAILURE_KIND(EIdConnClosedGracefully, EIdSilentException);
namespace messages {
inline constexpr const char* kConnClosedGracefully = "Connection Closed Gracefully.";
}
// No data within the read time limit.
MARROWBY_FAILURE_KIND(EIdReadTimeout, EIdException);
namespace messages {
inline constexpr const char* kReadTimeout = "Read Timeout";
}
// A received line longer than the line limit, or heads past their budget.
MARROWBY_FAILURE_KIND(EIdReadLnMaxLineLengthExceeded, EIdException);
namespace messages {
inline constexpr const char* kMaxLineLengthExceeded = "Max line length exceeded.";
}
// Base of EIdNotConnected and EIdIOHandlerPropInvalid.
MARROWBY_FAILURE_KIND(EIdTCPConnectionError, EIdException);
// A read attempted on a connection already given up.
MARROWBY_FAILURE_KIND(EIdNotConnected, EIdTCPConnectionError);
namespace messages {
inline constexpr const char* kNotConnected = "Not Connected";
}
// An https address.
MARROWBY_FAILURE_KIND(EIdIOHandlerPropInvalid, EIdTCPConnectionError);
namespace messages {
inline constexpr const char* kIOHandlerPropInvalid = "IOHandler value is not valid";
}
// An address with another scheme and no port (empty message).
MARROWBY_FAILURE_KIND(EIdUnknownProtocol, EIdException);
// No socket could be allocated.
MARROWBY_FAILURE_KIND(EIdInvalidSocket, EIdException);
namespace messages {
inline constexpr const char* kCannotAllocateSocket = "Cannot allocate socket.";
}
// Base of EIdCouldNotBindSocket.
MARROWBY_FAILURE_KIND(EIdSocketHandleError, EIdException);
// The local end could not be bound (address in use).
MARROWBY_FAILURE_KIND(EIdCouldNotBindSocket, EIdSocketHandleError);
namespace messages {
inline constexpr const char* kCouldNotBindSocket =
    "Could not bind socket. Address and port are already in use.";
}
// The socket layer could not be started.
MARROWBY_FAILURE_KIND(EIdWS2StubError, EIdException);
// Base of the https failures; raised itself when a session fails after its handshake.
MARROWBY_FAILURE_KIND(EIdTLSError, EIdException);
// https cannot be used: the TLS module or the trusted authorities cannot be loaded (nothing sent).
MARROWBY_FAILURE_KIND(EIdTLSSetupError, EIdTLSError);
// The TLS handshake failed: the library's reason, a refused version, the server closing.
MARROWBY_FAILURE_KIND(EIdTLSHandshakeError, EIdTLSError);
// The server's certificate is refused: not trusted, another name, expired or not yet valid.
MARROWBY_FAILURE_KIND(EIdTLSCertificateError, EIdTLSHandshakeError);

#undef MARROWBY_FAILURE_KIND

// Base of EIdHTTPProtocolException: carries the reply code.
class EIdProtocolReplyError : public EIdException {
 public:
  EIdProtocolReplyError(std::string message, int reply_code)
      : EIdException(std::move(message)), reply_code_(reply_code) {}
  int ReplyCode() const noexcept { return reply_code_; }
  const char* ClassName() const noexcept override { return "EIdProtocolReplyError"; }

 private:
  int reply_code_;
};

// A reply that is not accepted: the message is the status line as received; the error body is
// kept here and never shown.
class EIdHTTPProtocolException : public EIdProtocolReplyError {
 public:
  EIdHTTPProtocolException(std::string status_line, int reply_code, std::string error_body)
      : EIdProtocolReplyError(std::move(status_line), reply_code),
        error_body_(std::move(error_body)) {}
  const std::string& ErrorBody() const noexcept { return error_body_; }
  const char* ClassName() const noexcept override { return "EIdHTTPProtocolException"; }

 private:
  std::string error_body_;
};

// A failed socket operation: carries the Windows Sockets error number (named in SocketErrors.h);
// the message is "Socket Error # <n>\r\n<text>".
class EIdSocketError : public EIdException {
 public:
  explicit EIdSocketError(int number);
  int Number() const noexcept { return number_; }
  const char* ClassName() const noexcept override { return "EIdSocketError"; }

 private:
  int number_;
};

}  // namespace marrowby
