// The cloud service and its VPN server as the agent meets them, on loopback
// inside the test's sandbox: HTTPS on 127.0.0.1:443 under the names
// cloud.test and vpn.test (a test CA of our own stands in for the trust
// store, the names in the sandbox's hosts file), and plain HTTP on port 8223
// for the development service.
//
// Written from the agent's side of the protocol: it derives the device keys
// from the serial itself, checks every signature, hands out tokens, encrypts
// the two VPN configuration halves, and records every request. A test
// scripts it: PANIC answers, a configuration without server, a heartbeat
// answer that is no JSON.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

struct CloudRequest {
    bool tls = false;
    std::string host;  // of the Host header, without port
    std::string method, path, body;
    std::map<std::string, std::string> headers;  // names in lower case
    bool signature_ok = false;  // for the requests that carry one
    std::string answer;
    std::chrono::steady_clock::time_point at;
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class CloudSimulator {
public:
    static constexpr const char* kServiceHost = "cloud.test";
    static constexpr const char* kVpnHost = "vpn.test";
    // The service's secrets, as the agent's qhnnet.cfg carries them.
    static constexpr const char* kBaseKey = "$2a$10$N9qo8uLOickgx2ZMRZoMyeIjZAgcfl7p92ldGxad68LJZdL17lhWy";
    static constexpr const char* kKeyConst = "a1b2c3d4e5f";
    static constexpr const char* kSalt1Const = "0f1e2d3c4b5";
    static constexpr const char* kSalt2Const = "9a8b7c6d5e4";
    // The lines of qhnnet.cfg that point the agent at this service.
    static std::string config_lines() {
        return std::string("prd_host=") + kServiceHost + "\ndvl_host=" + kServiceHost + "\nbase_key=" + kBaseKey +
               "\nkey_const=" + kKeyConst + "\nsalt1_const=" + kSalt1Const + "\nsalt2_const=" + kSalt2Const + "\n";
    }

    // Scripting, set before the agent asks.
    std::atomic<int> panic_enrolments{0};  // answer "PANIC" to this many enrolments first
    std::atomic<int> configs_without_server{0};  // first configuration answers without "server"
    std::atomic<bool> heartbeat_not_json{false};
    std::string plain1 = "client\ndev tun\nremote vpn.test 1194\n";
    std::string plain2 = "<key>\nsecret key material\n</key>\n";

    CloudSimulator() = default;
    CloudSimulator(const CloudSimulator&) = delete;
    CloudSimulator& operator=(const CloudSimulator&) = delete;
    ~CloudSimulator() { stop(); }

    // Makes the CA and the server's certificate, puts the names and the CA in
    // place for every process of the sandbox, and serves.
    void start() {
        make_dirs(kDir);
        write_file(std::string(kDir) + "/san.ext", "subjectAltName=DNS:cloud.test,DNS:vpn.test\n");
        const std::string d = kDir;
        const std::string script =
            "set -e; cd " + d +
            "; openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem"
            " -days 2 -subj '/CN=Halvora test CA' 2>/dev/null"
            "; openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key"
            " -out server.csr -subj /CN=cloud.test 2>/dev/null"
            "; openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
            " -extfile san.ext 2>/dev/null";
        ASSERT_EQ(std::system(script.c_str()), 0) << "openssl could not make the test certificates";
        write_file(d + "/hosts", "127.0.0.1 localhost cloud.test vpn.test\n");
        ASSERT_EQ(mount((d + "/hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << "hosts file";
        ASSERT_EQ(mount((d + "/ca.pem").c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr), 0)
            << "trust store";

        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        ASSERT_TRUE(ctx_);
        ASSERT_EQ(SSL_CTX_use_certificate_file(ctx_.get(), (d + "/server.pem").c_str(), SSL_FILETYPE_PEM), 1);
        ASSERT_EQ(SSL_CTX_use_PrivateKey_file(ctx_.get(), (d + "/server.key").c_str(), SSL_FILETYPE_PEM), 1);
        tls_listener_ = listen_on(443);
        plain_listener_ = listen_on(8223);
        ASSERT_TRUE(tls_listener_ && plain_listener_);
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        stop_read_.reset(ends[0]);
        stop_write_.reset(ends[1]);
        thread_ = std::thread([this] { serve(); });
    }

    void stop() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = write(stop_write_.get(), &byte, 1);
        thread_.join();
    }

    std::vector<CloudRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // The requests to `path_start` so far, in order.
    std::vector<CloudRequest> requests_to(const std::string& method, const std::string& path_start) const {
        std::vector<CloudRequest> found;
        for (const auto& request : requests()) {
            if (request.method == method && request.path.rfind(path_start, 0) == 0) found.push_back(request);
        }
        return found;
    }
    bool wait_for_requests(const std::string& method, const std::string& path_start, size_t count,
                           std::chrono::milliseconds timeout = 30s) const {
        return wait_until([&] { return requests_to(method, path_start).size() >= count; }, timeout);
    }

    // The device keys of `serial`, composed as the service composes them.
    struct Keys {
        std::string key, salt1, salt2;
    };
    static Keys keys_of(const std::string& serial) {
        const std::string n = std::to_string(serial.size());
        return {hmac(serial + ":" + n + ":" + kKeyConst), hmac(serial + "#" + n + "#" + kSalt1Const + "#" + kBaseKey + "#1"),
                hmac(serial + "$" + n + "$" + kSalt2Const + "$" + kBaseKey + "$2")};
    }
    static std::string hmac(const std::string& message, const std::string& key = kBaseKey) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
        std::string text;
        char hex[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", digest[i]);
            text += hex;
        }
        return text;
    }

private:
    static constexpr const char* kDir = "/tmp/cloudsim";
    struct CtxFree {
        void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    static UniqueFd listen_on(int port) {
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int on = 1;
        setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd.get(), 8) != 0)
            return UniqueFd();
        return fd;
    }

    void serve() {
        // A client that went away (an agent a test ended while it waited for
        // an answer) makes a write fail. OpenSSL writes to the socket without
        // MSG_NOSIGNAL and may write again after a first failure (the session
        // tickets at the handshake's end): the SIGPIPE of that write, held
        // here, stays pending on this thread and goes with it instead of
        // ending the test program without a word.
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr);
        for (;;) {
            pollfd fds[3] = {{stop_read_.get(), POLLIN, 0}, {tls_listener_.get(), POLLIN, 0},
                             {plain_listener_.get(), POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) continue;
            if (fds[0].revents != 0) return;
            for (int i = 1; i < 3; ++i) {
                if (fds[i].revents == 0) continue;
                const UniqueFd connection(accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC));
                if (connection) handle(connection.get(), i == 1);
            }
        }
    }

    // One request per connection: the agent's client closes after each.
    void handle(int fd, bool tls) {
        const timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::unique_ptr<SSL, SslFree> ssl;
        if (tls) {
            ssl.reset(SSL_new(ctx_.get()));
            SSL_set_fd(ssl.get(), fd);
            if (SSL_accept(ssl.get()) != 1) return;
        }
        const auto receive = [&](char* buffer, int size) -> int {
            return ssl ? SSL_read(ssl.get(), buffer, size) : static_cast<int>(recv(fd, buffer, static_cast<size_t>(size), 0));
        };
        const auto transmit = [&](const std::string& text) {
            if (ssl) SSL_write(ssl.get(), text.data(), static_cast<int>(text.size()));
            else [[maybe_unused]] const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        };
        std::string data;
        char buffer[4096];
        size_t head_end;
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            const int n = receive(buffer, sizeof buffer);
            if (n <= 0 || data.size() > 65536) return;
            data.append(buffer, static_cast<size_t>(n));
        }
        CloudRequest request;
        request.tls = tls;
        request.at = std::chrono::steady_clock::now();
        const std::string head = data.substr(0, head_end);
        size_t line_end = head.find("\r\n");
        const std::string request_line = head.substr(0, line_end);
        const size_t blank = request_line.find(' ');
        request.method = request_line.substr(0, blank);
        request.path = request_line.substr(blank + 1, request_line.find(' ', blank + 1) - blank - 1);
        while (line_end != std::string::npos) {
            const size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        request.host = request.header("host").substr(0, request.header("host").find(':'));
        if (request.header("expect") == "100-continue") transmit("HTTP/1.1 100 Continue\r\n\r\n");
        const size_t length = static_cast<size_t>(std::atoi(request.header("content-length").c_str()));
        request.body = data.substr(head_end + 4);
        while (request.body.size() < length) {
            const int n = receive(buffer, sizeof buffer);
            if (n <= 0) return;
            request.body.append(buffer, static_cast<size_t>(n));
        }
        request.answer = answer(request);
        transmit("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(request.answer.size()) + "\r\nConnection: close\r\n\r\n" + request.answer);
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(std::move(request));
    }

    static std::string text_of(const JsonValue& body, const std::string& name) {
        const auto member = body.member(name);
        if (!member) return "<missing " + name + ">";
        if (const auto text = member->string()) return *text;
        return member->compact_text();
    }

    static std::string encrypted(const std::string& plain, const std::string& salt) {
        std::string cipher(plain.size(), '\0');
        int written = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cfb128(), nullptr, reinterpret_cast<const unsigned char*>(salt.data()),
                           reinterpret_cast<const unsigned char*>(salt.data() + salt.size() - 16));
        EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(cipher.data()), &written,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
        EVP_CIPHER_CTX_free(ctx);
        std::string base64(4 * ((cipher.size() + 2) / 3) + 1, '\0');
        const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                                           reinterpret_cast<const unsigned char*>(cipher.data()),
                                           static_cast<int>(cipher.size()));
        base64.resize(static_cast<size_t>(length));
        return base64;
    }

    // The service's side, by path.
    std::string answer(CloudRequest& request) {
        const std::string enrol = "/apps/api/v1/enroll/";
        const std::string heartbeat = "/apps/api/v1/heartbeat/";
        if (request.path == "/api/firewalls") return R"({"result":"created"})";
        const auto body = JsonValue::parse(request.body);
        if (request.method == "POST" && request.path.rfind(enrol, 0) == 0) {
            const std::string serial = request.path.substr(enrol.size());
            const Keys keys = keys_of(serial);
            if (!body) return R"({"error":"body"})";
            request.signature_ok =
                request.header("x-enroll-key") ==
                hmac(serial + "|" + keys.salt1 + "|" + text_of(*body, "m") + "|" + keys.salt2 + "|" + text_of(*body, "ts"),
                     keys.key);
            if (!request.signature_ok) return R"({"error":"signature"})";
            if (panic_enrolments > 0) {
                --panic_enrolments;
                return "PANIC";
            }
            ++enrolments_;
            token_ = "tok-" + std::to_string(enrolments_);
            opkey_ = "op-" + std::to_string(enrolments_);
            return R"({"token":")" + token_ + R"(","opkey":")" + opkey_ + R"("})";
        }
        if (request.method == "PUT" && request.path.rfind(heartbeat, 0) == 0) {
            const std::string serial = request.path.substr(heartbeat.size());
            if (!body) return R"({"error":"body"})";
            std::string message = opkey_ + "~" + serial;
            for (const char* name : {"exp", "exp_https", "inp", "inp_https", "ip", "m", "ts", "vpn", "fwv"})
                message += "~" + text_of(*body, name);
            message += "~" + token_;
            for (const char* side : {"exp_aux", "inp_aux"})
                for (int i = 1; i <= 8; ++i) message += "~" + text_of(*body, side + std::to_string(i));
            request.signature_ok = request.header("x-authtoken") == hmac(message, keys_of(serial).key);
            if (request.signature_ok) last_authtoken_ = request.header("x-authtoken");
            if (heartbeat_not_json) return "<html>Internal error</html>";
            return request.signature_ok ? R"({"status":"ok"})" : R"({"error":"signature"})";
        }
        if (request.method == "GET" && request.path.rfind(heartbeat, 0) == 0) {
            std::string serial = request.path.substr(heartbeat.size());
            serial = serial.substr(0, serial.find('/'));
            const Keys keys = keys_of(serial);
            if (!request.header("x-authtoken").empty()) {
                request.signature_ok = request.header("x-authtoken") == last_authtoken_;
                message1_ = encrypted(plain1, keys.salt1);
                if (configs_without_server > 0) {
                    --configs_without_server;
                    return R"({"message":")" + message1_ + R"("})";
                }
                return R"({"message":")" + message1_ + R"(","server":")" + kVpnHost + R"("})";
            }
            request.signature_ok = request.header("x-vpnkey") == hmac(last_authtoken_ + "~" + message1_, keys.key);
            return R"({"message":")" + encrypted(plain2, keys.salt2) + R"("})";
        }
        return R"({"error":"unknown"})";
    }

    std::unique_ptr<SSL_CTX, CtxFree> ctx_;
    UniqueFd tls_listener_, plain_listener_, stop_read_, stop_write_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<CloudRequest> requests_;
    int enrolments_ = 0;
    std::string token_, opkey_, last_authtoken_, message1_;
};

}  // namespace hvratest
