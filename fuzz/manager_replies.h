// A main database manager played inside a fuzz program: a thread serves the
// query socket and answers every query with a reply taken from the input, so
// a reader of manager replies (sections, group tables) runs its whole path,
// socket client included. The input is split at its first zero byte: the
// part before it answers queries that name `first_table`, the rest every
// other query.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "dbmanager_codec.h"
#include "envutil.h"
#include "sockets.h"
#include "unique_fd.h"

namespace fuzz {

class ManagerReplies {
public:
    explicit ManagerReplies(std::string first_table) : first_table_(std::move(first_table)) {
        char dir[] = "/tmp/hvra-fuzz-manager-XXXXXX";
        if (mkdtemp(dir) == nullptr) abort();
        ghvra_database_socket_file = std::string(dir) + "/query.socket";
        listener_.reset(make_local_socket(ghvra_database_socket_file, 16));
        if (!listener_) abort();
        std::thread([this] { serve(); }).detach();
    }

    void set_input(const uint8_t* data, size_t size) {
        const std::string all(reinterpret_cast<const char*>(data), size);
        const size_t zero = all.find('\0');
        const std::lock_guard lock(mutex_);
        first_ = all.substr(0, zero);
        other_ = zero == std::string::npos ? std::string() : all.substr(zero + 1);
    }

private:
    void serve() {
        for (;;) {
            const UniqueFd connection(accept(listener_.get(), nullptr, nullptr));
            if (!connection) continue;
            char query[4096];
            const ssize_t n = recv(connection.get(), query, sizeof query, 0);
            if (n <= 0) continue;
            std::string reply;
            {
                const std::lock_guard lock(mutex_);
                reply = std::string(query, static_cast<size_t>(n)).find(first_table_) != std::string::npos ? first_
                                                                                                           : other_;
            }
            const std::string whole = dbmcodec::payload_header(reply.size()) + reply;
            (void)!send(connection.get(), whole.data(), whole.size(), MSG_NOSIGNAL);
        }
    }

    std::string first_table_;
    UniqueFd listener_;
    std::mutex mutex_;
    std::string first_;
    std::string other_;
};

}  // namespace fuzz
