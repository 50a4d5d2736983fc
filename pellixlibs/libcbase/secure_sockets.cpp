// TLS links of the framework (see the header).
#include "secure_sockets.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "logging.h"
#include "sockets.h"
#include "unique_fd.h"

namespace {

int pid() { return static_cast<int>(getpid()); }

// The library's text for its oldest queued error ("" when none); the queue is
// emptied so that a later call does not report this one.
std::string library_error_text() {
    char text[256] = {};
    if (const unsigned long code = ERR_get_error(); code != 0) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

// OpenSSL does this work once and answers later calls at once, so each new context may ask again.
bool library_ready() {
    return OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
}

SslContext new_context(const SSL_METHOD* method) {
    if (!library_ready()) {
        error("Cstylecode->init_SSLsocket_context error creating new context");
        return nullptr;
    }
    SslContext context(SSL_CTX_new(method));
    // A context that cannot take the TLS 1.2 floor is dropped like one that was not created, so
    // neither the client nor the server side gets one that would agree on an older protocol.
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1) {
        error("Cstylecode->init_SSLsocket_context error creating new context");
        return nullptr;
    }
    return context;
}

// Send and receive time-outs on the socket for the length of a handshake,
// the caller's own settings put back after it: OpenSSL reads the socket
// itself, so no deadline of ours reaches its reads otherwise.
class HandshakeTimeout {
public:
    explicit HandshakeTimeout(int fd) : fd_(fd) {
        socklen_t length = sizeof receive_;
        // Stays true only if both old settings could be read, since the destructor puts back both
        // or neither.
        saved_ = getsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receive_, &length) == 0;
        length = sizeof send_;
        saved_ = saved_ && getsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_, &length) == 0;
        timeval limit{};
        limit.tv_sec = static_cast<decltype(limit.tv_sec)>(kHandshakeTimeout.count());
        // The limit holds for each blocking receive or send on the socket, not for the handshake
        // as a whole.
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~HandshakeTimeout() {
        // After a failed read the fields may still hold zeros, and writing those back would mean
        // no time-out at all rather than the caller's setting.
        if (!saved_) return;
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &receive_, sizeof receive_);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &send_, sizeof send_);
    }
    // A copy would put the old time-outs back a second time, possibly while the handshake still
    // runs.
    HandshakeTimeout(const HandshakeTimeout&) = delete;
    HandshakeTimeout& operator=(const HandshakeTimeout&) = delete;

private:
    int fd_;
    bool saved_ = false;
    timeval receive_{};
    timeval send_{};
};

// One handshake on `fd`; the library's result (1 on success). `code`,
// `failure` and `system_error` describe a failure for the caller's line.
struct Handshake {
    int result = 0;
    int code = 0;
    int system_error = 0;
    std::string failure;
};
// The step is SSL_connect or SSL_accept, and the session must already be tied to the same
// descriptor, because the time-outs are set on the descriptor and not on the session.
Handshake handshake(SSL* session, int fd, int (*step)(SSL*)) {
    Handshake h;
    HandshakeTimeout limit(fd);
    // Cleared so that an error from an earlier call does not turn up in the caller's line.
    errno = 0;
    h.result = step(session);
    // Taken right after the step, before the calls below can change errno.
    h.system_error = errno;
    if (h.result != 1) {
        // SSL_get_error looks into the library's error queue, so it has to run before
        // library_error_text empties it.
        h.code = SSL_get_error(session, h.result);
        h.failure = library_error_text();
    }
    return h;
}

}  // namespace

SslContext init_SSLsocket_client_context() {
    SslContext context = new_context(TLS_client_method());
    if (!context) return nullptr;
    if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
        error("Cstylecode->init_SSLsocket_context error loading the trusted certificates: %s",
              library_error_text().c_str());
        return nullptr;
    }
    // With SSL_VERIFY_PEER a 0 from the callback ends the handshake; without it a client would
    // carry on after a failed check.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, verify_X509_certificate);
    return context;
}

// The certificate goes in first because the key is then compared with the one the context holds.
// Each failure has its own log line and returns no context.
SslContext init_SSLsocket_server_context(const std::string& certificatefile, const std::string& privatekeyfile) {
    SslContext context = new_context(TLS_server_method());
    if (!context) return nullptr;
    if (SSL_CTX_use_certificate_file(context.get(), certificatefile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The line below names the path instead of the library's text, so the queued error is
        // dropped here; left behind, it would be taken for the failure of a later call.
        ERR_clear_error();
        error("Cstylecode->init_SSLsocket_context certificate file at path <%s> is not valid", certificatefile.c_str());
        return nullptr;
    }
    // The key is read and compared here rather than handed to the context
    // first: the library refuses a key of another certificate while loading
    // it, and the mismatch would read as an invalid key.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(privatekeyfile.c_str(), "re"), fclose);
    // A file that cannot be opened gives a null key as well, so a missing and an unreadable key
    // end in the same line. Neither deleter runs on a null pointer.
    const std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        file ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    if (!key) {
        ERR_clear_error();
        error("Cstylecode->init_SSLsocket_context private key at path <%s> is not valid", privatekeyfile.c_str());
        return nullptr;
    }
    // The certificate is only borrowed from the context and must not be freed here.
    if (X509_check_private_key(SSL_CTX_get0_certificate(context.get()), key.get()) != 1) {
        ERR_clear_error();
        error("Cstylecode->init_SSLsocket_context private key at path <%s> does not match the certificate at path <%s>",
              privatekeyfile.c_str(), certificatefile.c_str());
        return nullptr;
    }
    // The context takes its own reference to the key, so the local one can be released on return.
    if (SSL_CTX_use_PrivateKey(context.get(), key.get()) != 1 || SSL_CTX_check_private_key(context.get()) != 1) {
        ERR_clear_error();
        error("Cstylecode->init_SSLsocket_context private key at path <%s> is not valid", privatekeyfile.c_str());
        return nullptr;
    }
    return context;
}

// The socket remains the caller's: it is not closed on failure, and on success the same number
// comes back. The session is filled only after a complete handshake and is empty after any
// failure.
int connect_SSLsocket(int socket, SSL_CTX* context, SslSession& session) {
    session.reset();
    if (context == nullptr) {
        error("Cstylecode->connect_SSLsocket SSL context is NULL");
        return -1;
    }
    SslSession fresh(SSL_new(context));
    // SSL_set_fd does not hand over ownership, so freeing the session leaves the descriptor open.
    if (!fresh || SSL_set_fd(fresh.get(), socket) != 1) {
        error("Cstylecode->connect_SSLsocket creation of SSL section failed");
        return -1;
    }
    const Handshake h = handshake(fresh.get(), socket, SSL_connect);
    if (h.result != 1) {
        error("Cstylecode->connect_SSLsocket SSL connect failed with error '%d'->'%s', errno '%d'->'%s', for pid=%i",
              h.code, h.failure.c_str(), h.system_error, strerror(h.system_error), pid());
        return -1;
    }
    session = std::move(fresh);
    return socket;
}

int make_internettcpclient_SSLsocket(SSL_CTX* context, const std::string& address, int port, SslSession& session) {
    session.reset();
    if (context == nullptr) {
        error("Cstylecode->make_internettcpclient_SSLsocket SSL context is NULL");
        return -1;
    }
    UniqueFd fd(make_internettcpclient_socket(address, port));
    if (!fd) {
        error("Cstylecode->make_internettcpclient_SSLsocket error creating socket");
        return -1;
    }
    // The callee has already logged the reason, so a failed handshake gives two lines, the second
    // naming this function.
    if (connect_SSLsocket(fd.get(), context, session) < 0) {
        error("Cstylecode->make_internettcpclient_SSLsocket error connecting to SSL socket");
        return -1;
    }
    // Given up only once the handshake is done; from here the caller has to close the descriptor
    // as well as free the session.
    return fd.release();
}

// Takes one connection and completes its handshake in the same call, so the calling thread is held
// until the peer has answered or a time-out ends it. The listening socket stays open whatever the
// result.
int accept_SSLsocket(int listening, SSL_CTX* context, SslSession& session) {
    session.reset();
    if (context == nullptr) {
        error("Cstylecode->accept_SSLsocket SSL context is NULL");
        return -1;
    }
    // The close-on-exec flag is asked for here because an accepted socket does not inherit it from
    // the listening one.
    UniqueFd connection(accept4(listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
        error("Cstylecode->accept_SSLsocket accept error from socket <%d>", listening);
        return -1;
    }
    SslSession fresh(SSL_new(context));
    if (!fresh || SSL_set_fd(fresh.get(), connection.get()) != 1) {
        error("Cstylecode->accept_SSLsocket creation of SSL section failed");
        return -1;
    }
    const Handshake h = handshake(fresh.get(), connection.get(), SSL_accept);
    if (h.result != 1) {
        error("Cstylecode->accept_SSLsocket SSL accept failed with error '%d'->'%s', errno '%d'->'%s', for pid=%i",
              h.code, h.failure.c_str(), h.system_error, strerror(h.system_error), pid());
        return -1;
    }
    session = std::move(fresh);
    return connection.release();
}

// OpenSSL calls this while it checks the chain, with its own verdict in the first argument. The
// verdict is passed on unchanged, and the function only adds the log line for a refusal; returning
// 1 there would accept the certificate.
int verify_X509_certificate(int preverify_ok, X509_STORE_CTX* certificatecontext) {
    if (preverify_ok == 1) return 1;
    const int reason = certificatecontext != nullptr ? X509_STORE_CTX_get_error(certificatecontext) : 0;
    error("Cstylecode->verify_X509_certificate certificate refused at depth %d: %s",
          certificatecontext != nullptr ? X509_STORE_CTX_get_error_depth(certificatecontext) : -1,
          X509_verify_cert_error_string(reason));
    return 0;
}
