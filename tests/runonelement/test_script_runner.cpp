// A script runner for the tests, with a gateway daemon's side of the runner
// protocol: it reads --id, --input, --caller, --loop and --timer (-v prints
// its version and ends; anything else is ignored), opens a TCP command port
// on all interfaces, prints "0,PORT" as its first output line, and answers
// every SERVICE_RUNONELEMENT on that port with status 0 at once. SIGPIPE is
// ignored (its output pipe loses its reader when the launching servant
// ends); SIGTERM ends it.
//
// What it saw goes to files the tests read:
//   /tmp/runner-<id>.argv   one line per start: every argument after argv[0] in <>
//   /tmp/runner-<id>.calls  one line per call: the six parameters joined by "|"
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "deadline_io.h"
#include "request_codec.h"
#include "unique_fd.h"

namespace {

void append(const std::string& path, const std::string& line) {
    std::ofstream(path, std::ios::app) << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string id = "none";
    std::string seen;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        seen += "<" + arg + ">";
        if (arg == "-v") {
            std::puts("test_script_runner 1.0");
            return 0;
        }
        if (arg == "--id" && i + 1 < argc) id = argv[i + 1];
    }
    signal(SIGPIPE, SIG_IGN);
    append("/tmp/runner-" + id + ".argv", seen);

    UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 8) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::printf("-1,-1\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("0,%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    for (;;) {
        UniqueFd connection(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) continue;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string text;
        fsmcodec::RequestParse parsed;
        char buffer[1024];
        for (;;) {
            const ssize_t n = recv_before(connection.get(), buffer, sizeof buffer, deadline);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
            parsed = fsmcodec::parse_request(text, fsmcodec::RequestForm::Plain);
            if (parsed.ok()) break;
        }
        if (!parsed.ok()) continue;
        send_whole(connection.get(), fsmcodec::plain_reply(0, {}));
        std::string joined;
        for (const auto& p : parsed.request.params) joined += (joined.empty() ? "" : "|") + p;
        append("/tmp/runner-" + id + ".calls", parsed.request.name + ":" + joined);
    }
}
