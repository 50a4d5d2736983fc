// A database manager played by a thread of the test on a listening socket
// the test made (the manager's local socket or its TCP port): the clients
// meet answers in pieces, wrong answers or a close without a word.
//
// Header only.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

// Serves one connection per script: reads the request, sends the pieces one
// send at a time, closes. The pause between pieces only makes separate reads
// likely; the clients must join any split.
class FakeManager {
public:
    using Script = std::vector<std::string>;  // the pieces of one answer; empty: close without a word

    FakeManager(UniqueFd listener, std::vector<Script> scripts)
        : listener_(std::move(listener)), thread_([this, scripts = std::move(scripts)] { serve(scripts); }) {}
    ~FakeManager() {
        if (thread_.joinable()) thread_.join();
    }

    // Waits until every script was played and returns the requests received.
    std::vector<std::string> requests() {
        if (thread_.joinable()) thread_.join();
        return requests_;
    }

private:
    void serve(const std::vector<Script>& scripts) {
        for (const auto& script : scripts) {
            pollfd p{listener_.get(), POLLIN, 0};
            if (poll(&p, 1, 10000) != 1) return;
            UniqueFd client(accept(listener_.get(), nullptr, nullptr));
            std::string request;
            char buffer[65536];
            pollfd c{client.get(), POLLIN, 0};
            // A client that sends nothing (a refused request) shows up as EOF or a quiet second.
            while (poll(&c, 1, 1000) == 1) {
                const ssize_t n = recv(client.get(), buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, n);
                if (request.find("\n\n") != std::string::npos || request.find('\n') == std::string::npos) break;
            }
            requests_.push_back(request);
            for (const auto& piece : script) {
                send(client.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }

    UniqueFd listener_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace hvratest
