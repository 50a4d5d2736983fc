// lighttpd, the web server of the box, serving a CGI program in the sandbox
// as it does on the box: mod_cgi runs the program once per request at its
// path ("/cgi-bin/hvraws"), with REMOTE_ADDR and the forwarded list of the
// request's X-Forwarded-For header in its environment. Also the HTTP client
// side of the tests: a POST from a chosen source address with chosen
// headers or a plain GET, and the answer as it came back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

class LighttpdServer {
public:
    static constexpr const char* kRoot = "/tmp/www";
    static constexpr int kPort = 80;

    // Serves `program` at "/cgi-bin/<name>" on port 80 of every address;
    // ready once 127.0.0.1:80 accepts.
    void start(const std::string& program, const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(serve(program, name));
        const std::string conf = std::string(kRoot) + "/lighttpd.conf";
        write_file(conf, std::string("server.document-root = \"") + kRoot +
                             "\"\n"
                             "server.port = " +
                             std::to_string(kPort) +
                             "\n"
                             "server.errorlog = \"" +
                             kRoot +
                             "/error.log\"\n"
                             "server.modules = ( \"mod_cgi\" )\n"
                             "$HTTP[\"url\"] =~ \"^/cgi-bin/\" { cgi.assign = ( \"\" => \"\" ) }\n");
        ASSERT_TRUE(installed("lighttpd", "lighttpd"));
        process_ = Process::start_program("lighttpd", {"lighttpd", "-D", "-f", conf});
        ASSERT_TRUE(process_.ready(when("127.0.0.1:80 accepts", [] { return accepts_connections(); })));
    }
    // One more CGI beside the first (the GET CGI beside the web service it
    // calls), before or after start().
    void serve(const std::string& program, const std::string& name) {
        make_dirs(std::string(kRoot) + "/cgi-bin");
        const std::string target = std::string(kRoot) + "/cgi-bin/" + name;
        unlink(target.c_str());
        // A cross build's program is served through the emulator.
        if (exec_path(program, target) == program) {
            ASSERT_EQ(symlink(program.c_str(), target.c_str()), 0) << "cannot link " << program;
        }
    }
    void stop() { process_.stop(); }
    std::string error_log() const { return read_file(std::string(kRoot) + "/error.log"); }

private:
    // A plain connect: the suite's client helper would log every refusal.
    static bool accepts_connections() {
        const UniqueFd probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(kPort);
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        return probe && connect(probe.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) == 0;
    }

    Process process_;
};

struct HttpReply {
    bool answered = false;
    int status = 0;       // of the status line
    std::string headers;  // the header lines
    std::string body;
};

// One HTTP/1.0 request to 127.0.0.1:80 from `source` (an address of this
// host; empty: the kernel's choice, 127.0.0.1), with `extra_headers` ("Name:
// value" lines without their ends) and, for a POST, a body; reads until the
// server closes.
inline HttpReply http_request(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& source, const std::vector<std::string>& extra_headers,
                              const std::string& content_type) {
    HttpReply reply;
    const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return reply;
    if (!source.empty()) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
            bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            return reply;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(LighttpdServer::kPort);
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return reply;
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
        request += "Content-Type: " + content_type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& h : extra_headers) request += h + "\r\n";
    request += "\r\n" + body;
    if (!send_whole(fd.get(), request)) return reply;
    std::string all;
    const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    char buffer[4096];
    for (;;) {
        const ssize_t n = recv_before(fd.get(), buffer, sizeof buffer, deadline);
        if (n <= 0) break;
        all.append(buffer, static_cast<size_t>(n));
    }
    const size_t head_end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/", 0) != 0 || head_end == std::string::npos) return reply;
    reply.answered = true;
    reply.status = std::atoi(all.c_str() + all.find(' ') + 1);
    reply.headers = all.substr(0, head_end);
    reply.body = all.substr(head_end + 4);
    return reply;
}

inline HttpReply http_post(const std::string& path, const std::string& body, const std::string& source = {},
                           const std::vector<std::string>& extra_headers = {},
                           const std::string& content_type = "text/xml; charset=utf-8") {
    return http_request("POST", path, body, source, extra_headers, content_type);
}

// A GET of `target` (path and query as they go on the request line).
inline HttpReply http_get(const std::string& target) { return http_request("GET", target, {}, {}, {}, {}); }

}  // namespace hvratest
