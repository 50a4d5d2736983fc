// Connections a server keeps open between exchanges (a relay's TCP clients):
// each one that has neither sent anything nor been sent anything for the
// deadline is handed to its drop handler, so that silent connections cannot
// take up the room that the real peer needs. Rides on the server loop's
// deadlines; the owner says when a connection exchanged bytes.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "server_loop.h"

class IdleConnections {
public:
    using Clock = std::chrono::steady_clock;

    IdleConnections(ServerLoop& loop, Clock::duration deadline) : loop_(loop), deadline_(deadline) {
        loop_.add_deadlines(
            this,
            [this]() -> std::optional<ServerLoop::TimePoint> {
                if (held_.empty()) return std::nullopt;
                Clock::time_point earliest = held_.front().last;
                for (const Held& h : held_) earliest = std::min(earliest, h.last);
                return earliest + deadline_;
            },
            [this] { drop_expired(); });
    }
    ~IdleConnections() { loop_.remove_deadlines(this); }
    IdleConnections(const IdleConnections&) = delete;
    IdleConnections& operator=(const IdleConnections&) = delete;

    // `drop` ends the connection (and calls remove); it runs once `fd` has been idle for the deadline.
    void add(int fd, ServerLoop::Handler drop) {
        remove(fd);
        held_.push_back({fd, Clock::now(), std::move(drop)});
    }
    // `fd` sent bytes, or took bytes sent to it.
    void active(int fd) {
        for (Held& h : held_)
            if (h.fd == fd) h.last = Clock::now();
    }
    void remove(int fd) {
        std::erase_if(held_, [fd](const Held& h) { return h.fd == fd; });
    }
    size_t size() const { return held_.size(); }

private:
    struct Held {
        int fd;
        Clock::time_point last;
        ServerLoop::Handler drop;
    };
    ServerLoop& loop_;
    Clock::duration deadline_;
    std::vector<Held> held_;

    void drop_expired() {
        const Clock::time_point now = Clock::now();
        std::vector<ServerLoop::Handler> drops;
        for (auto it = held_.begin(); it != held_.end();) {
            if (now - it->last >= deadline_) {
                drops.push_back(std::move(it->drop));
                it = held_.erase(it);
            } else {
                ++it;
            }
        }
        // After the list is settled: a drop may add or remove connections.
        for (ServerLoop::Handler& drop : drops) drop();
    }
};
