// TLS links over TCP for a gateway daemon of the framework, client and server
// side, on OpenSSL: a context made once, then per connection the descriptor
// and its TLS session. Nothing of the suite calls them yet; they are part of
// the framework's newer edition.
//
// Contexts speak TLS 1.2 or newer (never SSL 3.0 or TLS 1.0/1.1). A client
// verifies the server's certificate chain against the system's trusted
// certificates; a server checks that its key belongs to its certificate
// before it serves anyone. A handshake that the peer stalls is given up after
// kHandshakeTimeout instead of holding the caller.
//
// Every failure is logged at error level with a "Cstylecode->" line and gives
// -1 or no context; a descriptor opened inside a failing call is closed, a
// descriptor the caller passed in stays the caller's.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

struct SslContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using SslContext = std::unique_ptr<SSL_CTX, SslContextFree>;
// A session never closes its descriptor: the caller owns both and frees the
// session before it closes the descriptor.
struct SslSessionFree {
    void operator()(SSL* session) const { SSL_free(session); }
};
using SslSession = std::unique_ptr<SSL, SslSessionFree>;

inline constexpr std::chrono::seconds kHandshakeTimeout{10};

// A client context that verifies servers with verify_X509_certificate; none
// on failure.
SslContext init_SSLsocket_client_context();
// A server context with the PEM certificate and private key at these paths;
// none when either is refused or the key is another certificate's.
SslContext init_SSLsocket_server_context(const std::string& certificatefile, const std::string& privatekeyfile);

// Runs the client handshake on the connected `socket`: the descriptor and the
// session in `session`, or -1 and no session (the descriptor stays open).
int connect_SSLsocket(int socket, SSL_CTX* context, SslSession& session);
// Connects to `address` (dotted IPv4) and `port` and runs the handshake: a
// descriptor the caller owns with its session, or -1.
int make_internettcpclient_SSLsocket(SSL_CTX* context, const std::string& address, int port, SslSession& session);
// Accepts one connection on `listening` and runs the server handshake: the
// accepted descriptor (owned by the caller) with its session, or -1.
int accept_SSLsocket(int listening, SSL_CTX* context, SslSession& session);

// The clients' verification hook: 1 when the library found the certificate
// good, else 0 (logged with the library's reason).
int verify_X509_certificate(int preverify_ok, X509_STORE_CTX* certificatecontext);
