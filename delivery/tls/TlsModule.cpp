// The TLS module: OpenSSL client sessions over memory buffers. Verification is always on; there
// is no way to turn it off.
#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "delivery/tls/TlsEntry.h"

// Made by NewContext and freed only by FreeContext.
struct MarrowbyTlsContext {
  SSL_CTX* ctx = nullptr;
};

// After SSL_set_bio, ssl owns both memory BIOs, so FreeSession frees only ssl. end_of_stream is
// set by PutReceived with n 0, established by a completed handshake, renegotiation_asked by
// WatchMessages; failed keeps Close from sending a notice.
struct MarrowbyTlsSession {
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // bytes from the server, owned by ssl
  BIO* out = nullptr;  // bytes for the server, owned by ssl
  bool end_of_stream = false;
  bool established = false;
  bool renegotiation_asked = false;
  bool failed = false;
};

namespace {

void Fail(MarrowbyTlsFailure* failure, int kind, const char* reason) {
  failure->kind = kind;
  // snprintf cuts the text to fit the 256 bytes and always ends it; a null reason becomes an empty
  // one.
  std::snprintf(failure->reason, sizeof failure->reason, "%s", reason != nullptr ? reason : "");
}

// The reason of the library's latest error: its reason text, else its whole error line.
void FailWithLibraryReason(MarrowbyTlsFailure* failure, int kind) {
  const unsigned long error = ERR_peek_last_error();
  const char* reason = error != 0 ? ERR_reason_error_string(error) : nullptr;
  // No queued error at all gives "no reason given"; an error without a reason text falls through
  // to its full error line.
  if (reason != nullptr || error == 0) {
    Fail(failure, kind, reason != nullptr ? reason : "no reason given");
    return;
  }
  char line[256];
  ERR_error_string_n(error, line, sizeof line);
  Fail(failure, kind, line);
}

// A name such as 9d66eef0.0, as `openssl rehash` makes them and the folder lookup asks for.
bool IsHashedName(const char* name) {
  // Exactly eight lowercase hex digits, a dot, then at least one decimal digit; an uppercase digit
  // or a name ending at the dot is rejected.
  int i = 0;
  for (; i < 8; ++i) {
    if (name[i] == '\0' || std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  }
  if (name[i++] != '.' || name[i] == '\0') return false;
  for (; name[i] != '\0'; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

bool FileHoldsCertificate(const std::string& path) {
  BIO* file = BIO_new_file(path.c_str(), "r");
  if (file == nullptr) return false;
  // Only the first PEM certificate in the file is tried; it is freed at once and only whether it
  // was null is used afterward.
  X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  X509_free(certificate);
  return certificate != nullptr;
}

bool TrustFolder(SSL_CTX* ctx, const char* path, MarrowbyTlsFailure* failure) {
  DIR* folder = opendir(path);
  if (folder == nullptr) {
    Fail(failure, kMarrowbyTlsTrustUnreadable, std::strerror(errno));
    return false;
  }
  // The lookup reads the files only when a chain is verified: one readable certificate under a
  // hashed name shows now that the folder can serve.
  bool found = false;
  // Stops at the first hashed name whose file holds a certificate; hashed names without one are
  // passed over.
  while (const dirent* entry = readdir(folder)) {
    if (IsHashedName(entry->d_name) &&
        FileHoldsCertificate(std::string(path) + "/" + entry->d_name)) {
      found = true;
      break;
    }
  }
  closedir(folder);
  if (!found) {
    Fail(failure, kMarrowbyTlsTrustFolderEmpty, "");
    return false;
  }
  // Registers the folder for lookup at verification time only after it has shown one usable
  // certificate.
  if (SSL_CTX_load_verify_dir(ctx, path) != 1) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    return false;
  }
  return true;
}

bool TrustFile(SSL_CTX* ctx, const char* path, MarrowbyTlsFailure* failure) {
  // Opening with fopen first gives the system's text when the file cannot be read; BIO_CLOSE hands
  // the stream to the BIO, so BIO_free closes it.
  std::FILE* stream = std::fopen(path, "r");
  if (stream == nullptr) {
    Fail(failure, kMarrowbyTlsTrustUnreadable, std::strerror(errno));
    return false;
  }
  BIO* file = BIO_new_fp(stream, BIO_CLOSE);
  if (file == nullptr) {
    std::fclose(stream);
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    return false;
  }
  STACK_OF(X509_INFO)* items = PEM_X509_INFO_read_bio(file, nullptr, nullptr, nullptr);
  BIO_free(file);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  int added = 0;
  // Every PEM item in the file is read; items without a certificate are skipped, and only
  // certificates the store accepted count.
  for (int i = 0; items != nullptr && i < sk_X509_INFO_num(items); ++i) {
    X509* certificate = sk_X509_INFO_value(items, i)->x509;
    if (certificate != nullptr && X509_STORE_add_cert(store, certificate) == 1) ++added;
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  // Errors queued while reading or adding are dropped, so a later failure reason is not taken from
  // them.
  ERR_clear_error();
  if (added == 0) {
    Fail(failure, kMarrowbyTlsTrustEmpty, "");
    return false;
  }
  return true;
}

bool Trust(SSL_CTX* ctx, const char* trust, MarrowbyTlsFailure* failure) {
  // "system" must match exactly; any other value is a path whose stat decides between folder and
  // file, with every non-folder read as a file.
  if (std::strcmp(trust, "system") == 0) {
    if (SSL_CTX_set_default_verify_paths(ctx) == 1) return true;
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    return false;
  }
  struct stat info {};
  if (stat(trust, &info) != 0) {
    Fail(failure, kMarrowbyTlsTrustUnreadable, std::strerror(errno));
    return false;
  }
  return S_ISDIR(info.st_mode) ? TrustFolder(ctx, trust, failure) : TrustFile(ctx, trust, failure);
}

// Notes a hello request, the server's call to renegotiate, once the session stands.
void WatchMessages(int write_p, int /*version*/, int content_type, const void* buf, size_t len,
                   SSL* /*ssl*/, void* arg) {
  auto* session = static_cast<MarrowbyTlsSession*>(arg);
  // Only messages coming from the server (write_p 0) after the handshake has completed count; the
  // first byte of a handshake message is its type.
  if (write_p == 0 && content_type == SSL3_RT_HANDSHAKE && len > 0 && session->established &&
      static_cast<const unsigned char*>(buf)[0] == SSL3_MT_HELLO_REQUEST) {
    session->renegotiation_asked = true;
  }
}

// Verification, options, minimum version and trust are set in that order; every failure after
// SSL_CTX_new frees the context before returning null.
MarrowbyTlsContext* NewContext(const char* trust, MarrowbyTlsFailure* failure) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    return nullptr;
  }
  // SSL_VERIFY_PEER with no callback makes a failed chain, date or name check end the handshake.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // An end of stream without a close notice reads as the end of the data: the reply's own length
  // tells whether a body was cut short.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    SSL_CTX_free(ctx);
    return nullptr;
  }
  if (!Trust(ctx, trust, failure)) {
    SSL_CTX_free(ctx);
    return nullptr;
  }
  return new MarrowbyTlsContext{ctx};
}

void FreeContext(MarrowbyTlsContext* context) {
  if (context == nullptr) return;
  SSL_CTX_free(context->ctx);
  delete context;
}

void FreeSession(MarrowbyTlsSession* session) {
  if (session == nullptr) return;
  SSL_free(session->ssl);
  delete session;
}

MarrowbyTlsSession* NewSession(MarrowbyTlsContext* context, const char* host, int ip_literal,
                               MarrowbyTlsFailure* failure) {
  ERR_clear_error();
  auto* session = new MarrowbyTlsSession;
  session->ssl = SSL_new(context->ctx);
  session->in = BIO_new(BIO_s_mem());
  session->out = BIO_new(BIO_s_mem());
  // Until SSL_set_bio the BIOs are not owned by ssl, so they are freed one by one here;
  // FreeSession then frees ssl, which may be null.
  if (session->ssl == nullptr || session->in == nullptr || session->out == nullptr) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    BIO_free(session->in);
    BIO_free(session->out);
    FreeSession(session);
    return nullptr;
  }
  // An empty input asks for more, until the server's close has been put.
  BIO_set_mem_eof_return(session->in, -1);
  SSL_set_bio(session->ssl, session->in, session->out);
  SSL_set_connect_state(session->ssl);
  // The session is the callback's argument, so WatchMessages can set its flag.
  SSL_set_msg_callback(session->ssl, WatchMessages);
  SSL_set_msg_callback_arg(session->ssl, session);

  bool named = false;
  if (ip_literal != 0) {
    // An IP literal sets only the address to verify; no SNI is sent for it.
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(session->ssl), host) == 1;
  } else {
    // A wildcard matches only a whole leftmost label, never part of one.
    SSL_set_hostflags(session->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named =
        SSL_set1_host(session->ssl, host) == 1 && SSL_set_tlsext_host_name(session->ssl, host) == 1;
  }
  if (!named) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    FreeSession(session);
    return nullptr;
  }
  return session;
}

int PutReceived(MarrowbyTlsSession* session, const char* data, size_t n,
                MarrowbyTlsFailure* failure) {
  if (n == 0) {
    session->end_of_stream = true;
    // From now on the drained input reports end of stream rather than a retry, so later reads end
    // as closed or as a syscall error.
    BIO_set_mem_eof_return(session->in, 0);
    return kMarrowbyTlsDone;
  }
  ERR_clear_error();
  size_t written = 0;
  // The whole block must enter the memory BIO; anything less is a setup failure.
  if (BIO_write_ex(session->in, data, n, &written) != 1 || written != n) {
    FailWithLibraryReason(failure, kMarrowbyTlsSetup);
    return kMarrowbyTlsFailed;
  }
  return kMarrowbyTlsDone;
}

size_t TakeOutgoing(MarrowbyTlsSession* session, char* buf, size_t max) {
  size_t got = 0;
  // Checking the pending count first returns 0 for an empty queue without a read attempt; at most
  // max bytes are moved, so callers loop.
  if (BIO_ctrl_pending(session->out) == 0 || BIO_read_ex(session->out, buf, max, &got) != 1) {
    return 0;
  }
  return got;
}

// Reasons that mean client and server share no usable protocol version.
bool IsVersionReason(int reason) {
  switch (reason) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
    case SSL_R_VERSION_TOO_LOW:
    case SSL_R_WRONG_SSL_VERSION:
      return true;
    default:
      return false;
  }
}

int HandshakeFailure(MarrowbyTlsSession* session, int error, MarrowbyTlsFailure* failure) {
  session->failed = true;
  const unsigned long last = ERR_peek_last_error();
  // Only errors of the SSL library give a reason; any other library's error yields 0 and falls
  // through to the later branches.
  const int reason = ERR_GET_LIB(last) == ERR_LIB_SSL ? ERR_GET_REASON(last) : 0;
  if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) {
    const long result = SSL_get_verify_result(session->ssl);
    int kind = kMarrowbyTlsUntrusted;
    if (result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH) {
      kind = kMarrowbyTlsNameMismatch;
    } else if (result == X509_V_ERR_CERT_HAS_EXPIRED) {
      kind = kMarrowbyTlsExpired;
    } else if (result == X509_V_ERR_CERT_NOT_YET_VALID) {
      kind = kMarrowbyTlsNotYetValid;
    }
    // The reason text is the verification result's own string, whichever of the four kinds was
    // chosen.
    Fail(failure, kind, X509_verify_cert_error_string(result));
  } else if (IsVersionReason(reason)) {
    FailWithLibraryReason(failure, kMarrowbyTlsVersion);
  } else if (session->end_of_stream &&
             (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_ZERO_RETURN ||
              reason == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
    Fail(failure, kMarrowbyTlsClosedInHandshake, "");
  } else {
    FailWithLibraryReason(failure, kMarrowbyTlsHandshake);
  }
  return kMarrowbyTlsFailed;
}

int Handshake(MarrowbyTlsSession* session, MarrowbyTlsFailure* failure) {
  ERR_clear_error();
  const int rc = SSL_do_handshake(session->ssl);
  if (rc == 1) {
    session->established = true;
    return kMarrowbyTlsDone;
  }
  const int error = SSL_get_error(session->ssl, rc);
  // Once the server's close has been put, a want-read can never be met, so it is handed to
  // HandshakeFailure instead of asking for more.
  if (error == SSL_ERROR_WANT_READ && !session->end_of_stream) return kMarrowbyTlsWantRead;
  return HandshakeFailure(session, error, failure);
}

int Read(MarrowbyTlsSession* session, char* buf, size_t max, size_t* got,
         MarrowbyTlsFailure* failure) {
  ERR_clear_error();
  const int rc = SSL_read_ex(session->ssl, buf, max, got);
  // Renegotiation is refused: the server asking for it ends the session at once, instead of
  // leaving the client to wait for data that will never come.
  if (session->renegotiation_asked) {
    session->failed = true;
    Fail(failure, kMarrowbyTlsRenegotiation, "");
    return kMarrowbyTlsFailed;
  }
  if (rc == 1) return kMarrowbyTlsDone;
  const int error = SSL_get_error(session->ssl, rc);
  if (error == SSL_ERROR_WANT_READ) {
    // After the close has been put, a want-read means the buffered data is used up: the session is
    // over.
    return session->end_of_stream ? kMarrowbyTlsClosed : kMarrowbyTlsWantRead;
  }
  // ZERO_RETURN is the server's close notice; a syscall error after the close has been put is an
  // end without one.
  if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && session->end_of_stream)) {
    return kMarrowbyTlsClosed;
  }
  session->failed = true;
  FailWithLibraryReason(failure, kMarrowbyTlsSession);
  return kMarrowbyTlsFailed;
}

int Write(MarrowbyTlsSession* session, const char* data, size_t n, MarrowbyTlsFailure* failure) {
  ERR_clear_error();
  size_t written = 0;
  // Anything short of all n bytes counts as a session failure.
  if (SSL_write_ex(session->ssl, data, n, &written) == 1 && written == n) return kMarrowbyTlsDone;
  session->failed = true;
  FailWithLibraryReason(failure, kMarrowbyTlsSession);
  return kMarrowbyTlsFailed;
}

void Close(MarrowbyTlsSession* session) {
  // The notice goes into the outgoing BIO, where the caller's flush picks it up; the error queue
  // is cleared on both sides, so no close error lingers.
  if (!session->established || session->failed) return;
  ERR_clear_error();
  SSL_shutdown(session->ssl);
  ERR_clear_error();
}

// Positional initialisation: the order must follow the fields of MarrowbyTlsApi.
constexpr MarrowbyTlsApi kApi = {
    NewContext,   FreeContext, NewSession, FreeSession, PutReceived,
    TakeOutgoing, Handshake,   Read,       Write,       Close,
};

}  // namespace

// Default visibility lets the loader find it under kTlsEntryName; every call returns the same
// constant table.
extern "C" __attribute__((visibility("default"))) const MarrowbyTlsApi* marrowby_tls_api() {
  return &kApi;
}
