// A gateway's command socket played by a forked stand-in: it accepts one
// connection at a time, reads one request (up to the empty line that ends it,
// or what arrives in a second), records it and answers a chosen text, or
// stays silent and keeps the connection open, as a hung gateway does. Tests
// of the gateway clients and of their callers read the recorded requests.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "deadline_io.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

class FakeGateway {
public:
    // Silent: no answer is written; the connection stays open until the client goes.
    static constexpr const char* kSilent = "";

    // Serves `socket_path` in a child; ready once the socket accepts.
    // `answer` is written whole after each request ("Response Status: EIBG-000\n\n").
    // `before_answer`, when given, runs in the stand-in with each request
    // before its answer is written: a bus report that overtakes the answer.
    // `after_answer` runs once the answer is out: the device's own answer,
    // reported as the gateway would.
    void start(const std::string& socket_path, const std::string& answer,
               std::function<void(const std::string& request)> before_answer = {},
               std::function<void(const std::string& request)> after_answer = {}) {
        start_answering(socket_path, [answer](const std::string&) { return answer; }, std::move(before_answer),
                        std::move(after_answer));
    }
    // The same with the answer chosen for each request by `answer_of` (kSilent: none).
    void start_answering(const std::string& socket_path, std::function<std::string(const std::string&)> answer_of,
                         std::function<void(const std::string& request)> before_answer = {},
                         std::function<void(const std::string& request)> after_answer = {}) {
        serve("fake gateway at " + socket_path, socket_path + ".requests",
              [socket_path] { return make_local_socket(socket_path, 8); }, std::move(answer_of),
              accepts(socket_path), std::move(before_answer), std::move(after_answer));
    }

    // The same on TCP port `port` of 127.0.0.1, where the database managers
    // listen; the requests are recorded in `record`.
    void start_tcp(int port, const std::string& answer, const std::string& record) {
        serve("fake peer at 127.0.0.1:" + std::to_string(port), record,
              [port] { return make_internet_socket(port, 8, "127.0.0.1"); },
              [answer](const std::string&) { return answer; },
              when("127.0.0.1:" + std::to_string(port) + " accepts", [port] {
                  return UniqueFd(make_internettcpclient_socket("127.0.0.1", port)).get() >= 0;
              }));
    }
    void stop() { process_.stop(); }
    // Forgets the requests recorded so far.
    void clear() const { write_file(record_, ""); }

    // The requests received so far, in order, as the texts that arrived.
    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        const std::string all = read_file(record_);
        size_t from = 0;
        for (size_t end; (end = all.find(kEnd, from)) != std::string::npos; from = end + kEnd.size())
            out.push_back(all.substr(from, end - from));
        return out;
    }
    // Waits until at least `count` requests were recorded.
    bool received(size_t count, std::chrono::milliseconds timeout = 10s) const {
        return wait_until([&] { return requests().size() >= count; }, timeout);
    }

private:
    template <typename Listen>
    void serve(const std::string& name, const std::string& record_path, Listen listen,
               std::function<std::string(const std::string&)> answer_of,
               const ReadySign& sign, std::function<void(const std::string&)> before_answer = {},
               std::function<void(const std::string&)> after_answer = {}) {
        record_ = record_path;
        write_file(record_, "");
        const std::string record = record_;
        process_ = Process::start_body(name, [listen, answer_of, record, before_answer, after_answer] {
            const UniqueFd listener(listen());
            if (!listener) return 1;
            for (;;) {
                UniqueFd connection(accept(listener.get(), nullptr, nullptr));
                if (!connection) continue;
                const std::string request = read_request(connection.get());
                write_file(record, read_file(record) + request + std::string(kEnd));
                if (before_answer && !request.empty()) before_answer(request);
                const std::string answer = answer_of(request);
                if (answer.empty()) {
                    char sink[256];
                    while (recv(connection.get(), sink, sizeof sink, 0) > 0) {
                    }
                    continue;
                }
                send_whole(connection.get(), answer);
                connection = UniqueFd();
                if (after_answer && !request.empty()) after_answer(request);
            }
        });
        ASSERT_TRUE(process_.ready(sign));
        // The probe of the ready sign is recorded as an empty request.
        ASSERT_TRUE(wait_until([this] { return read_file(record_) == kEnd; }));
        write_file(record_, "");
    }

    static constexpr std::string_view kEnd = "\x1e--end of request--\x1e\n";

    static std::string read_request(int fd) {
        std::string text;
        const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        char buffer[1024];
        while (text.find("\n\n") == std::string::npos) {
            const ssize_t n = recv_before(fd, buffer, sizeof buffer, deadline);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    Process process_;
    std::string record_;
};

}  // namespace hvratest
