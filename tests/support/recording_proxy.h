// A recording proxy in front of the core's request socket: it moves the
// core's socket file aside, listens at the core's path in its place, and for
// each connection passes the client's bytes on to the core and relays the
// core's answer back, recording what the client sent. Tests of the services
// that send requests to the core itself (the ticker, the device monitor, the
// autorun, the integrator checks) read from it which requests went out,
// while the core still serves every one of them.
//
// A request is recorded when the core's first answer byte comes back (by then
// the core has read the whole request) or, for a request the core never
// answers, when the connection ends; requests are listed in that order.
// Connections run side by side: a servant that waits for the core's answer
// to its own request must not hold up the requests the core's other servants
// send meanwhile.
//
// Scripted mode (start_scripted): no core stands behind the proxy; it reads
// each request, records it, and answers the reply the test scripted for it.
// Tests of the core's clients (the web service) use it to give each case its
// answer code and parameters.
//
// Header only: the core tests that use it link the request codec, the test
// support library does not. The core must not be restarted while the proxy
// stands in front of it: a core removes the file at its path before it binds.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <ostream>
#include <sstream>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "deadline_io.h"
#include "request_codec.h"
#include "sockets.h"
#include "testsupport.h"
#include "unique_fd.h"

namespace hvratest {

// A recorded request as tests compare it: its name and parameters.
struct Sent {
    std::string name;
    std::vector<std::string> params;
    bool operator==(const Sent&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << s.name << "(";
    for (const auto& p : s.params) os << "'" << p << "' ";
    return os << ")";
}
using Sents = std::vector<Sent>;
// A core's answer as tests compare it: its code and parameters.
struct Reply {
    int code = -1;
    std::vector<std::string> params;
    bool operator==(const Reply&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    os << r.code << " [";
    for (const auto& p : r.params) os << "'" << p << "' ";
    return os << "]";
}
// What a core sends when a report fires a relation (SETVALUE onto the child,
// as "SERVICE") and when it records a change.
inline Sent fired(const std::string& child, const std::string& value, const std::string& optionals = "NO-OPTIONALS") {
    return {"SERVICE_RUNONELEMENT", {child, "SETVALUE", value, optionals, "NO-HASHCODE", "SERVICE"}};
}
inline Sent tracked(const std::string& id, const std::string& value, const std::string& optionals = "NO-OPTIONALS") {
    return {"INSERTTRACKMESSAGE", {id, value, "*", "*", "*", optionals}};
}
// In the order of their texts: what servants running side by side sent.
inline Sents in_text_order(Sents list) {
    const auto text = [](const Sent& s) {
        std::ostringstream os;
        os << s;
        return os.str();
    };
    std::sort(list.begin(), list.end(), [&](const Sent& a, const Sent& b) { return text(a) < text(b); });
    return list;
}

class RecordingProxy {
public:
    RecordingProxy() = default;
    RecordingProxy(RecordingProxy&&) = default;
    RecordingProxy& operator=(RecordingProxy&& other) noexcept {
        restore();
        process_ = std::move(other.process_);
        socket_path_ = std::move(other.socket_path_);
        record_path_ = std::move(other.record_path_);
        forgotten_ = other.forgotten_;
        other.socket_path_.clear();
        return *this;
    }
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;
    ~RecordingProxy() { restore(); }

    // Moves the socket at `socket_path` (a core that serves) aside and starts
    // the proxy in its place; the proxy is ready once it listens there. With
    // `answers_path`, a request whose name has a script_for of its own gets
    // the scripted reply in place of the core's (the core never sees it).
    static RecordingProxy start(const std::string& socket_path, const std::string& record_path,
                                const std::string& answers_path = {}) {
        RecordingProxy proxy;
        proxy.socket_path_ = socket_path;
        proxy.record_path_ = record_path;
        write_file(record_path, "");
        if (std::rename(socket_path.c_str(), proxy.behind().c_str()) != 0) {
            ADD_FAILURE() << "cannot move " << socket_path << " aside";
            proxy.socket_path_.clear();
            return proxy;
        }
        const std::string behind = proxy.behind();
        proxy.process_ = Process::start_body("recording proxy", [socket_path, behind, record_path, answers_path] {
            return serve(socket_path, behind, record_path, answers_path);
        });
        EXPECT_TRUE(proxy.process_.ready(prints("recording proxy listening")));
        return proxy;
    }

    // Listens at `socket_path`, where no core serves, and answers each
    // request with the first reply in `answers_path` (script()). `replies`
    // are in place before it listens: a client that retries while the proxy
    // starts (a daemon whose core came back) gets them, never an empty reply.
    static RecordingProxy start_scripted(const std::string& socket_path, const std::string& record_path,
                                         const std::string& answers_path,
                                         const std::vector<std::string>& replies = {}) {
        RecordingProxy proxy;
        proxy.record_path_ = record_path;
        write_file(record_path, "");
        script(answers_path, replies);
        proxy.process_ = Process::start_body("scripted core", [socket_path, record_path, answers_path] {
            return serve_scripted(socket_path, record_path, answers_path);
        });
        EXPECT_TRUE(proxy.process_.ready(prints("recording proxy listening")));
        return proxy;
    }

    // The replies of the next requests, in order; the last one answers every
    // request after it. Each is a whole reply text (fsmcodec::plain_reply,
    // fsmcodec::lengthmgm_reply).
    static void script(const std::string& answers_path, const std::vector<std::string>& replies) {
        std::string all;
        for (const auto& r : replies) all += r + std::string(kReplyEnd);
        replace_file(answers_path, all);
    }
    // The replies of the next requests called `name` (case ignored), in
    // order; requests of other names keep their answers. A core that refuses
    // only a report while it takes everything else. Scripted, the last reply
    // answers every later request of that name; in front of a core, the
    // replies answer one request each and the core answers those after them.
    // An empty list forgets the name.
    static void script_for(const std::string& answers_path, std::string_view name,
                           const std::vector<std::string>& replies) {
        const std::string path = named_answers(answers_path, name);
        if (replies.empty()) {
            unlink(path.c_str());
            return;
        }
        std::string all;
        for (const auto& r : replies) all += r + std::string(kReplyEnd);
        write_file(path, all);
    }

    // Forgets the requests recorded so far.
    void clear() const { recorded(&forgotten_); }

    // The texts the clients sent, one per connection, in recording order.
    std::vector<std::string> texts() const { return recorded(); }

    // The recorded requests as the core reads them; a text the core would
    // refuse comes back with its name empty.
    std::vector<fsmcodec::Request> requests() const {
        std::vector<fsmcodec::Request> out;
        for (const auto& text : texts()) out.push_back(parse_sent(text));
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) out.push_back(r.name);
        return out;
    }
    // The requests recorded since the last call, those called `skip` (case
    // ignored) left out, each track message's time, date and day of the
    // week as "*" (they vary); then forgets them.
    Sents taken(std::string_view skip = {}) const {
        Sents out;
        for (const auto& text : recorded(&forgotten_)) {
            fsmcodec::Request r = parse_sent(text);
            if (!skip.empty() && fsmcodec::equals_nocase(r.name, skip)) continue;
            Sent s{r.name, r.params};
            if (s.name == "INSERTTRACKMESSAGE" && s.params.size() == 6) s.params[2] = s.params[3] = s.params[4] = "*";
            out.push_back(std::move(s));
        }
        return out;
    }
    // The recorded requests called `name` (case ignored).
    std::vector<fsmcodec::Request> named(std::string_view name) const {
        std::vector<fsmcodec::Request> out;
        for (auto& r : requests())
            if (fsmcodec::equals_nocase(r.name, name)) out.push_back(std::move(r));
        return out;
    }
    size_t count(std::string_view name) const { return named(name).size(); }
    // The values of each request named `name`, joined by "|".
    std::vector<std::string> joined(std::string_view name) const {
        std::vector<std::string> out;
        for (const auto& r : named(name)) {
            std::string values;
            for (const auto& p : r.params) values += (values.empty() ? "" : "|") + p;
            out.push_back(values);
        }
        return out;
    }
    // The same for the requests whose first value is `first`.
    std::vector<std::string> joined_for(std::string_view name, const std::string& first) const {
        std::vector<std::string> out;
        for (auto& values : joined(name))
            if (values == first || values.starts_with(first + "|")) out.push_back(std::move(values));
        return out;
    }

    Process& process() { return process_; }

private:
    std::string behind() const { return socket_path_ + ".behind"; }

    // The whole entries after the forgotten ones; with `end`, where they end.
    // The file is only ever appended to: forgetting by emptying it would lose
    // an entry that the proxy appends between the read and the emptying, a
    // report that a test waiting for it then never sees. An entry still
    // being written is left for the next read.
    std::vector<std::string> recorded(size_t* end = nullptr) const {
        std::vector<std::string> out;
        const std::string all = read_file(record_path_);
        size_t at = std::min(forgotten_, all.size());
        while (at < all.size()) {
            const size_t eol = all.find('\n', at);
            if (eol == std::string::npos) break;
            const size_t length = std::stoul(all.substr(at, eol - at));
            if (all.size() - (eol + 1) < length) break;
            out.push_back(all.substr(eol + 1, length));
            at = eol + 1 + length;
        }
        if (end) *end = at;
        return out;
    }

    // Stops the proxy and puts the core's socket back at its path.
    void restore() {
        if (socket_path_.empty()) return;
        process_.stop();
        unlink(socket_path_.c_str());
        std::rename(behind().c_str(), socket_path_.c_str());
        socket_path_.clear();
    }

    static constexpr std::string_view kReplyEnd = "\x1f--end of reply--\x1f";

    // A whole request has arrived: the length-managed form's announced body,
    // or a plain text that the core's reader takes.
    static bool request_complete(const std::string& text) {
        const auto header = fsmcodec::read_length_header(text);
        if (header.present)
            return header.length && header.body_offset != std::string::npos &&
                   text.size() - header.body_offset >= static_cast<size_t>(*header.length);
        return fsmcodec::parse_request(text, fsmcodec::RequestForm::Plain).ok();
    }

    // The first scripted reply; taken out of the file while others follow it.
    static std::string next_reply(const std::string& answers_path) {
        const std::string all = read_file(answers_path);
        const size_t end = all.find(kReplyEnd);
        if (end == std::string::npos) return all;
        const std::string first = all.substr(0, end);
        const std::string rest = all.substr(end + kReplyEnd.size());
        if (!rest.empty()) replace_file(answers_path, rest);
        return first;
    }

    static std::string named_answers(const std::string& answers_path, std::string_view name) {
        std::string upper(name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return answers_path + "." + upper;
    }

    // A whole request as the core reads it; a text it would refuse has its name empty.
    static fsmcodec::Request parse_sent(const std::string& text) {
        const auto header = fsmcodec::read_length_header(text);
        fsmcodec::RequestParse parsed;
        if (!header.present)
            parsed = fsmcodec::parse_request(text, fsmcodec::RequestForm::Plain);
        else if (header.body_offset != std::string::npos)
            parsed = fsmcodec::parse_request(std::string_view(text).substr(header.body_offset),
                                             fsmcodec::RequestForm::LengthManaged);
        return parsed.ok() ? std::move(parsed.request) : fsmcodec::Request{};
    }

    // The answers file is read by the proxy while the test scripts it: a new
    // text takes its place whole, so that no reader sees it truncated.
    static void replace_file(const std::string& path, const std::string& text) {
        const std::string next = path + ".next";
        write_file(next, text);
        if (std::rename(next.c_str(), path.c_str()) != 0) std::perror("recording proxy: answers");
    }

    static int serve_scripted(const std::string& path, const std::string& record_path,
                              const std::string& answers_path) {
        const UniqueFd listener(make_local_socket(path, 64));
        if (!listener) return 1;
        std::printf("recording proxy listening at %s (scripted)\n", path.c_str());
        std::fflush(stdout);
        for (;;) {
            UniqueFd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            std::string sent;
            const IoDeadline deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            char buffer[65536];
            while (!request_complete(sent)) {
                const ssize_t n = recv_before(client.get(), buffer, sizeof buffer, deadline);
                if (n <= 0) break;
                sent.append(buffer, static_cast<size_t>(n));
            }
            append_record(record_path, sent);
            const std::string name = parse_sent(sent).name;
            const std::string named = name.empty() ? std::string() : named_answers(answers_path, name);
            send_whole(client.get(), next_reply(!named.empty() && access(named.c_str(), F_OK) == 0 ? named : answers_path));
        }
    }

    struct Connection {
        UniqueFd client;
        UniqueFd core;
        std::string sent;  // what the client sent so far
        bool recorded = false;
        bool client_done = false;
    };

    static void record(Connection& c, const std::string& record_path) {
        if (c.recorded) return;
        c.recorded = true;
        append_record(record_path, c.sent);
    }

    static void append_record(const std::string& record_path, const std::string& sent) {
        const std::string entry = std::to_string(sent.size()) + "\n" + sent;
        // One write on an O_APPEND file: an entry is never split by another.
        const UniqueFd fd(open(record_path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        if (!fd || write(fd.get(), entry.data(), entry.size()) != static_cast<ssize_t>(entry.size()))
            std::perror("recording proxy: record");
    }

    // A whole request whose name has a script of its own: answered from it,
    // and the connection ends, the core's side too. False: passed on.
    static bool scripted_instead(Connection& c, const std::string& record_path, const std::string& answers_path) {
        if (answers_path.empty() || !request_complete(c.sent)) return false;
        const std::string name = parse_sent(c.sent).name;
        if (name.empty()) return false;
        const std::string named = named_answers(answers_path, name);
        if (access(named.c_str(), F_OK) != 0) return false;
        // Each reply answers one request; once they are used, the core answers again.
        const std::string all = read_file(named);
        const size_t end = all.find(kReplyEnd);
        if (end == std::string::npos) return false;
        write_file(named, all.substr(end + kReplyEnd.size()));
        record(c, record_path);
        send_whole(c.client.get(), all.substr(0, end));
        c.core.reset();
        c.client.reset();
        return true;
    }

    static int serve(const std::string& path, const std::string& behind, const std::string& record_path,
                     const std::string& answers_path) {
        const UniqueFd listener(make_local_socket_nonblocking(path, 64));
        if (!listener) return 1;
        std::printf("recording proxy listening at %s\n", path.c_str());
        std::fflush(stdout);
        std::list<Connection> connections;
        char buffer[65536];
        for (;;) {
            std::vector<pollfd> fds{{listener.get(), POLLIN, 0}};
            std::vector<Connection*> owners{nullptr};
            for (auto& c : connections) {
                if (!c.client_done) {
                    fds.push_back({c.client.get(), POLLIN, 0});
                    owners.push_back(&c);
                }
                fds.push_back({c.core.get(), POLLIN, 0});
                owners.push_back(&c);
            }
            if (poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents & POLLIN) {
                UniqueFd client(accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
                if (client) {
                    UniqueFd core(make_localtcpclient_socket(behind));
                    if (core) {
                        Connection& c = connections.emplace_back();
                        c.client = std::move(client);
                        c.core = std::move(core);
                    }
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Connection& c = *owners[i];
                if (!c.core) continue;  // ended by its other side in this round
                const bool from_client = fds[i].fd == c.client.get() && !c.client_done;
                const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (from_client) {
                    // A plain request is read by the core in one block:
                    // passed on in one piece as it came.
                    if (n > 0) {
                        c.sent.append(buffer, static_cast<size_t>(n));
                        if (scripted_instead(c, record_path, answers_path)) continue;
                        if (send_whole(c.core.get(), std::string_view(buffer, static_cast<size_t>(n)))) continue;
                    }
                    c.client_done = true;
                    shutdown(c.core.get(), SHUT_WR);
                    continue;
                }
                record(c, record_path);
                if (n > 0 && send_whole(c.client.get(), std::string_view(buffer, static_cast<size_t>(n)))) continue;
                // The core closed (or the client went away): both ends close.
                c.core.reset();
                c.client.reset();
            }
            connections.remove_if([](const Connection& c) { return !c.core; });
        }
    }

    Process process_;
    std::string socket_path_;
    std::string record_path_;
    mutable size_t forgotten_ = 0;  // bytes of the record file already taken or cleared
};

}  // namespace hvratest
