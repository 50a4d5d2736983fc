// The framework's TLS, datagram and Base64 helpers. TLS: a test CA and two
// server certificates made with the openssl program, the CA bound over the
// system's trust store inside the sandbox; the server side in a thread of the
// test, the client side in the test itself. No descriptor may outlive a
// failed call: each failure case counts the process's open descriptors.
#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "Cstylecode.h"
#include "datagram_sockets.h"
#include "deadline_io.h"
#include "framework_editions.h"
#include "process_under_test.h"
#include "secure_sockets.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

using namespace hvratest;

namespace {

const std::string kTls = "/tmp/tls";

// The process's TCP descriptors (the listener among them). Other kinds are
// left out: the first logged line opens the system log's socket.
int open_tcp_descriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_INET) ++count;
    }
    closedir(dir);
    return count;
}

class Tls : public testing::Test {
protected:
    // Each test runs in a sandbox of its own, with its own certificates.
    void SetUp() override {
        pellix::use_edition(pellix::kEdition008);
        // A daemon on the framework catches SIGPIPE (GtwHandler::initialize);
        // here an alert written to a peer that already went would end the test.
        signal(SIGPIPE, SIG_IGN);
        ASSERT_TRUE(installed("openssl", "openssl"));
        make_dirs(kTls);
        const std::string script =
            "set -e; cd " + kTls +
            "; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
            " -days 2 -subj '/CN=Halvora test CA' 2>/dev/null"
            "; openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
            " -out server.csr -subj /CN=127.0.0.1 2>/dev/null"
            "; openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " 2>/dev/null"
            "; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout other.key"
            " -out other.pem -days 2 -subj /CN=127.0.0.1 2>/dev/null";
        ASSERT_EQ(std::system(script.c_str()), 0) << "openssl could not make the test certificates";
        ASSERT_EQ(mount((kTls + "/ca.pem").c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr),
                  0)
            << "trust store";
        listener.reset(make_internet_socket_randomport(&port, 4));
        ASSERT_TRUE(listener.valid());
    }

    // One connection served on the listener in a thread: the accepted
    // descriptor's answer to "ping", or the failure.
    std::future<std::string> serve(SSL_CTX* context) {
        return std::async(std::launch::async, [this, context] {
            SslSession session;
            const UniqueFd fd(accept_SSLsocket(listener.get(), context, session));
            if (!fd) return std::string(session ? "refused, with a session" : "refused");
            char text[16] = {};
            if (SSL_read(session.get(), text, 4) != 4 || std::string(text) != "ping") return std::string("no ping");
            SSL_write(session.get(), "pong", 4);
            return std::string("served ") + SSL_get_version(session.get());
        });
    }

    UniqueFd listener;
    int port = 0;
};

TEST_F(Tls, HandshakesBothWays) {
    const SslContext server = init_SSLsocket_server_context(kTls + "/server.pem", kTls + "/server.key");
    const SslContext client = init_SSLsocket_client_context();
    ASSERT_TRUE(server);
    ASSERT_TRUE(client);

    // Connected here, or on a descriptor the caller connected itself.
    for (const bool own_connection : {false, true}) {
        SCOPED_TRACE(own_connection ? "connect_SSLsocket" : "make_internettcpclient_SSLsocket");
        auto served = serve(server.get());
        SslSession session;
        UniqueFd plain;
        int fd = -1;
        if (own_connection) {
            plain.reset(make_internettcpclient_socket("127.0.0.1", port));
            fd = connect_SSLsocket(plain.get(), client.get(), session);
            EXPECT_EQ(fd, plain.get());
        } else {
            plain.reset(make_internettcpclient_SSLsocket(client.get(), "127.0.0.1", port, session));
            fd = plain.get();
        }
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(session);
        EXPECT_GE(SSL_version(session.get()), TLS1_2_VERSION);
        ASSERT_EQ(SSL_write(session.get(), "ping", 4), 4);
        char text[16] = {};
        EXPECT_EQ(SSL_read(session.get(), text, 4), 4);
        EXPECT_EQ(std::string(text), "pong");
        const std::string outcome = served.get();
        EXPECT_TRUE(outcome == "served TLSv1.2" || outcome == "served TLSv1.3") << outcome;
    }
}

// A server whose certificate no trusted CA signed: the client refuses it, and
// nothing stays open on the client's side.
TEST_F(Tls, UntrustedServerIsRefused) {
    const SslContext server = init_SSLsocket_server_context(kTls + "/other.pem", kTls + "/other.key");
    const SslContext client = init_SSLsocket_client_context();
    ASSERT_TRUE(server);
    ASSERT_TRUE(client);
    const int before = open_tcp_descriptors();
    auto served = serve(server.get());
    SslSession session;
    int fd = 0;
    const std::string out = capture_stdout(
        [&] { fd = make_internettcpclient_SSLsocket(client.get(), "127.0.0.1", port, session); });
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(session);
    for (const char* line : {"pellixlib Cstylecode->verify_X509_certificate certificate refused at depth 0: self-signed "
                             "certificate",
                             "pellixlib Cstylecode->connect_SSLsocket SSL connect failed with error '1'",
                             "pellixlib Cstylecode->make_internettcpclient_SSLsocket error connecting to SSL socket"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(served.get(), "refused");
    EXPECT_EQ(open_tcp_descriptors(), before);
}

// A peer that starts a handshake and goes: -1, no session, and the accepted
// descriptor closed.
TEST_F(Tls, PeerClosingDuringTheHandshake) {
    const SslContext server = init_SSLsocket_server_context(kTls + "/server.pem", kTls + "/server.key");
    ASSERT_TRUE(server);
    {
        const UniqueFd peer(make_internettcpclient_socket("127.0.0.1", port));
        // A handshake record's header announcing 255 bytes that never come.
        ASSERT_TRUE(send_whole(peer.get(), std::string("\x16\x03\x01\x00\xff\x01", 6)));
    }
    const int before = open_tcp_descriptors();
    SslSession session;
    int fd = 0;
    const std::string out = capture_stdout([&] { fd = accept_SSLsocket(listener.get(), server.get(), session); });
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(session);
    EXPECT_EQ(open_tcp_descriptors(), before);
    EXPECT_NE(out.find("pellixlib Cstylecode->accept_SSLsocket SSL accept failed with error '"), std::string::npos)
        << out;
    EXPECT_NE(out.find("for pid=" + std::to_string(getpid())), std::string::npos) << out;
}

// Contexts refused with their lines: a key of another certificate (the
// mismatch, key path first), files that hold no certificate or key; and the
// calls that get no context.
TEST_F(Tls, RefusedContextsAndCallsWithout) {
    const std::string cert = kTls + "/server.pem", key = kTls + "/server.key", other = kTls + "/other.key";
    const struct {
        const char* what;
        std::string certificate, key, line;
    } refused[] = {
        {"a key of another certificate", cert, other,
         "Cstylecode->init_SSLsocket_context private key at path <" + other +
             "> does not match the certificate at path <" + cert + ">"},
        {"no certificate", kTls + "/missing.pem", key,
         "Cstylecode->init_SSLsocket_context certificate file at path <" + kTls + "/missing.pem> is not valid"},
        {"a key file without a key", cert, cert,
         "Cstylecode->init_SSLsocket_context private key at path <" + cert + "> is not valid"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        SslContext context;
        const std::string out = capture_stdout([&] { context = init_SSLsocket_server_context(c.certificate, c.key); });
        EXPECT_FALSE(context);
        EXPECT_NE(out.find("pellixlib " + c.line), std::string::npos) << out;
    }

    const int before = open_tcp_descriptors();
    SslSession session;
    const std::string out = capture_stdout([&] {
        EXPECT_EQ(connect_SSLsocket(listener.get(), nullptr, session), -1);
        EXPECT_EQ(make_internettcpclient_SSLsocket(nullptr, "127.0.0.1", port, session), -1);
        EXPECT_EQ(accept_SSLsocket(listener.get(), nullptr, session), -1);
    });
    EXPECT_EQ(open_tcp_descriptors(), before);
    for (const char* line : {"Cstylecode->connect_SSLsocket SSL context is NULL",
                             "Cstylecode->make_internettcpclient_SSLsocket SSL context is NULL",
                             "Cstylecode->accept_SSLsocket SSL context is NULL"})
        EXPECT_NE(out.find(line), std::string::npos) << line;
}

// The server's file replaces whatever stale file was at the path, with the
// suite's mode; the client is unbound and sends to the address it was given.
TEST(DatagramSockets, ServerAndClient) {
    pellix::use_edition(pellix::kEdition008);
    const std::string path = "/tmp/dgram.socket";
    {
        const UniqueFd stale(socket(AF_UNIX, SOCK_DGRAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, path.size());
        ASSERT_EQ(bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    unix_datagram_endpoint bound;
    const UniqueFd server(make_unix_server_datagram_domain_socket(path, &bound));
    ASSERT_TRUE(server.valid());
    EXPECT_EQ(bound.fd, server.get());
    EXPECT_EQ(bound.address.sun_family, AF_UNIX);
    EXPECT_STREQ(bound.address.sun_path, path.c_str());
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0660u);

    unix_datagram_endpoint target;
    const UniqueFd client(make_unix_client_datagram_domain_socket(path, &target));
    ASSERT_TRUE(client.valid());
    EXPECT_EQ(target.fd, client.get());
    sockaddr_un own{};
    socklen_t length = sizeof own;
    ASSERT_EQ(getsockname(client.get(), reinterpret_cast<sockaddr*>(&own), &length), 0);
    EXPECT_EQ(length, sizeof(sa_family_t)) << "the client is bound";
    ASSERT_EQ(sendto(client.get(), "hello", 5, 0, reinterpret_cast<const sockaddr*>(&target.address),
                     sizeof target.address),
              5);
    char text[16] = {};
    EXPECT_EQ(recv(server.get(), text, sizeof text, 0), 5);
    EXPECT_EQ(std::string(text), "hello");

    // Without a record only the descriptor; a path in no folder is refused.
    EXPECT_TRUE(UniqueFd(make_unix_client_datagram_domain_socket(path, nullptr)).valid());
    const std::string out = capture_stdout(
        [] { EXPECT_EQ(make_unix_server_datagram_domain_socket("/nonexistent/dir/x.socket", nullptr), -1); });
    EXPECT_NE(out.find("pellixlib Cstylecode->make_unix_server_datagram_domain_socket bind failed with error 'No such "
                       "file or directory'"),
              std::string::npos)
        << out;
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(Base64, StandardVectors) {
    const struct {
        std::string text, encoded;
    } vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
        // 80 characters: past the 64 after which MIME would break the line.
        {std::string(60, 'a'), repeated("YWFh", 20)},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.encoded);
        std::string encoded = "old";
        EXPECT_EQ(base64_encode(v.text, encoded), 0);
        EXPECT_EQ(encoded, v.encoded);
    }
}

}  // namespace
