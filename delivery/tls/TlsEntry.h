// The one entry point of the TLS module, which the executable loads only when it makes an https
// post (so that plain runs never map the TLS library). The module is a TLS engine without I/O: the
// executable hands it the bytes received from the server and sends what it gives back.
#pragma once

#include <stddef.h>

extern "C" {

// What a call into a session came to.
enum MarrowbyTlsStatus {
  kMarrowbyTlsDone = 0,
  kMarrowbyTlsWantRead = 1,  // more bytes from the server are needed
  kMarrowbyTlsClosed = 2,    // the server has ended the session (close notice or end of stream)
  kMarrowbyTlsFailed = 3,    // see the failure
};

// Why a call failed.
enum MarrowbyTlsFailureKind {
  kMarrowbyTlsNoFailure = 0,
  kMarrowbyTlsSetup,              // the library could not set up a context or session
  kMarrowbyTlsTrustUnreadable,    // the authorities' file or folder cannot be read
  kMarrowbyTlsTrustEmpty,         // the file holds no certificate
  kMarrowbyTlsTrustFolderEmpty,   // the folder holds no certificate under a hashed name
  kMarrowbyTlsHandshake,          // the handshake failed
  kMarrowbyTlsVersion,            // the server offers no TLS 1.2 or newer
  kMarrowbyTlsClosedInHandshake,  // the server closed the connection during the handshake
  kMarrowbyTlsUntrusted,          // the certificate chain does not lead to a trusted authority
  kMarrowbyTlsNameMismatch,       // the certificate is not for the host asked for
  kMarrowbyTlsExpired,            // a certificate of the chain has expired
  kMarrowbyTlsNotYetValid,        // a certificate of the chain is not valid yet
  kMarrowbyTlsRenegotiation,      // the server asked to renegotiate the session
  kMarrowbyTlsSession,            // a failure after the handshake
};

struct MarrowbyTlsFailure {
  int kind;          // MarrowbyTlsFailureKind
  char reason[256];  // the library's reason or the system's text; may be empty
};

struct MarrowbyTlsContext;
struct MarrowbyTlsSession;

struct MarrowbyTlsApi {
  // A client context: TLS 1.2 or newer, verification always on. trust "system" takes the
  // library's default paths (SSL_CERT_FILE, SSL_CERT_DIR); anything else is the path of a PEM
  // file, or of a folder of hashed certificates, holding the only authorities trusted.
  MarrowbyTlsContext* (*new_context)(const char* trust, MarrowbyTlsFailure* failure);
  void (*free_context)(MarrowbyTlsContext* context);

  // A session for host; ip_literal: host is a dotted IPv4 address (checked against the
  // certificate's IP addresses, and no SNI), else a name (checked against its DNS names, and sent
  // as SNI).
  MarrowbyTlsSession* (*new_session)(MarrowbyTlsContext* context, const char* host, int ip_literal,
                                     MarrowbyTlsFailure* failure);
  void (*free_session)(MarrowbyTlsSession* session);

  // Bytes received from the server; n == 0 tells that the server has closed the connection.
  // Returns kMarrowbyTlsDone or kMarrowbyTlsFailed.
  int (*put_received)(MarrowbyTlsSession* session, const char* data, size_t n,
                      MarrowbyTlsFailure* failure);
  // Moves up to max bytes that are waiting to be sent to the server into buf; returns how many.
  size_t (*take_outgoing)(MarrowbyTlsSession* session, char* buf, size_t max);

  // Advances the handshake: kMarrowbyTlsDone, kMarrowbyTlsWantRead or kMarrowbyTlsFailed.
  int (*handshake)(MarrowbyTlsSession* session, MarrowbyTlsFailure* failure);
  // Reads up to max application bytes into buf (*got set for kMarrowbyTlsDone); or
  // kMarrowbyTlsWantRead, kMarrowbyTlsClosed, kMarrowbyTlsFailed.
  int (*read)(MarrowbyTlsSession* session, char* buf, size_t max, size_t* got,
              MarrowbyTlsFailure* failure);
  // Encrypts all n bytes for sending: kMarrowbyTlsDone or kMarrowbyTlsFailed.
  int (*write)(MarrowbyTlsSession* session, const char* data, size_t n,
               MarrowbyTlsFailure* failure);
  // Queues a close notice when the session is sound.
  void (*close)(MarrowbyTlsSession* session);
};

// Returns the module's functions.
typedef const MarrowbyTlsApi* (*MarrowbyTlsEntry)(void);

}  // extern "C"

namespace marrowby {

inline constexpr const char* kTlsModuleFileName = "marrowby-tls.so";
inline constexpr const char* kTlsEntryName = "marrowby_tls_api";

}  // namespace marrowby
