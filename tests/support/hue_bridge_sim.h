// A Hue bridge on a loopback TCP port, for the Hue client and huebridged:
// the JSON REST interface's light calls, one HTTP/1.1 request a connection.
//
//   GET /api/<user>/lights          all lights
//   GET /api/<user>/lights/<id>     one light, or the bridge's error list
//   PUT /api/<user>/lights/<id>/state   a state change, applied and recorded
//
// A wrong user name gets the bridge's "unauthorized user" error. Tests set
// a light's state on cue (as a wall switch or the Hue app would), make a
// light fail its state changes, or hide it, or take the whole bridge down
// (503, or any other answer of one that is not ready), or only one request
// ("GET /lights/1"), leave a light out of the list of all lights, make it
// hang, answer one request late, or take it away from its port; every state
// change is recorded with its body, in order, and every request by its method
// and path.
#pragma once

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json_text.h"
#include "unique_fd.h"

namespace hvratest {

class HueBridgeSim {
public:
    struct Light {
        bool on = false;
        int bri = 0;
        std::optional<int> ct;   // none: no colour-temperature control
        std::optional<int> hue;  // none (with sat): no colour control
        std::optional<int> sat;
        std::string colormode = "hs";
        bool reachable = true;
        std::string type = "Extended color light";
        bool fails = false;  // state changes answered with an error
        std::string refuses;  // one attribute ("hue") that state changes cannot set
        std::string entry;    // set: the light's JSON as given (one that does not read)
        bool listed = true;   // false: left out of the list of all lights, as a bridge starting up may
    };

    struct Change {
        int light = 0;
        std::string body;
    };

    // `port` 0: one the system chooses (the daemon's bridge sits on 80).
    // `lights`: the bridge's lights from its first request on (a bridge that
    // comes up while its client keeps asking must not be seen empty).
    HueBridgeSim(std::string username, uint16_t port = 0, std::map<int, Light> lights = {})
        : username_(std::move(username)), lights_(std::move(lights)) {
        listener_ = listen_on(port);
        sockaddr_in a{};
        socklen_t length = sizeof a;
        int ends[2];
        if (!listener_ || getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0 ||
            pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no bridge socket");
        port_ = ntohs(a.sin_port);
        stop_read_.reset(ends[0]);
        stop_write_.reset(ends[1]);
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no bridge socket");
        wake_read_.reset(ends[0]);
        wake_write_.reset(ends[1]);
        thread_ = std::thread([this] { serve(); });
    }
    HueBridgeSim(const HueBridgeSim&) = delete;
    HueBridgeSim& operator=(const HueBridgeSim&) = delete;
    ~HueBridgeSim() {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = write(stop_write_.get(), &stop, 1);
        thread_.join();
    }

    uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    void set_light(int id, Light light) {
        const std::lock_guard lock(mutex_);
        lights_[id] = std::move(light);
    }
    // Changes a light's state as a switch on the wall would.
    void change_light(int id, const std::function<void(Light&)>& change) {
        const std::lock_guard lock(mutex_);
        change(lights_.at(id));
    }
    void remove_light(int id) {
        const std::lock_guard lock(mutex_);
        lights_.erase(id);
    }
    // What a bridge that is not ready answers to every request, changing
    // nothing: a status line's code and text, and a body of its type.
    struct Unready {
        std::string status;  // "429 Too Many Requests"
        std::string content_type = "application/json";
        std::string body;
    };
    // A bridge starting, or updating its firmware, with its web server up
    // before its lights: every request gets `answer`; none: served again.
    void set_unready(std::optional<Unready> answer) {
        const std::lock_guard lock(mutex_);
        unready_ = std::move(answer);
    }
    // One request ("GET /lights/1", the path after the user name) answered
    // with `answer` whatever else the bridge does; none: served again.
    void set_unready(const std::string& request, std::optional<Unready> answer) {
        const std::lock_guard lock(mutex_);
        if (answer)
            unready_requests_[request] = std::move(*answer);
        else
            unready_requests_.erase(request);
    }
    // A bridge slow to answer one request ("PUT /lights/1/state"): it is
    // served as ever, its change made at once, and its answer held for
    // `delay`, or until its client gives up first and closes; none: answered
    // at once again. Meanwhile no other request is served.
    void set_late(const std::string& request, std::optional<std::chrono::milliseconds> delay) {
        const std::lock_guard lock(mutex_);
        if (delay)
            late_[request] = *delay;
        else
            late_.erase(request);
    }
    // A bridge that is down (restarting) answers every request with 503.
    void set_down(bool down) {
        set_unready(down ? std::optional<Unready>(Unready{"503 Service Unavailable", "application/json", ""})
                         : std::nullopt);
    }
    // A bridge that is not there (its power not back after a cut): nothing
    // listens at its port, so a connection is refused; back, it listens at
    // the same port again. Returns once the port is as asked.
    void set_absent(bool absent) {
        std::unique_lock lock(mutex_);
        absent_ = absent;
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = write(wake_write_.get(), &wake, 1);
        if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return listening_ != absent_; }))
            throw std::runtime_error("the bridge's port did not follow");
    }
    // A bridge that hangs: connections wait in the listener's queue, and no
    // request is read or answered while it lasts.
    void set_stalled(bool stalled) {
        {
            const std::lock_guard lock(mutex_);
            stalled_ = stalled;
        }
        const char wake = 1;
        [[maybe_unused]] const ssize_t n = write(wake_write_.get(), &wake, 1);
    }
    Light light(int id) const {
        const std::lock_guard lock(mutex_);
        return lights_.at(id);
    }
    std::vector<Change> changes() const {
        const std::lock_guard lock(mutex_);
        return changes_;
    }
    // Requests served so far, of any kind.
    int requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    bool wait_changes(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return changes_.size() >= count; });
    }
    bool wait_requests(int count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return requests_ >= count; });
    }
    // The requests so far in their order ("GET /lights/9": the path after
    // the user name), answered or not.
    std::vector<std::string> served() const {
        const std::lock_guard lock(mutex_);
        return served_;
    }
    // How often a request ("GET /lights/9", the path after the user name)
    // came, answered or not (503).
    size_t served(const std::string& request) const {
        const std::lock_guard lock(mutex_);
        return static_cast<size_t>(std::count(served_.begin(), served_.end(), request));
    }
    bool wait_served(const std::string& request, size_t count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count(served_.begin(), served_.end(), request)) >= count;
        });
    }

private:
    static UniqueFd listen_on(uint16_t port) {
        UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int yes = 1;
        if (listener) setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(listener.get(), 8) != 0)
            return UniqueFd();
        return listener;
    }

    static JsonValue light_json(const Light& light) {
        if (!light.entry.empty()) {
            if (auto given = JsonValue::parse(light.entry)) return *given;
        }
        JsonValue state = JsonValue::object();
        state.set("on", JsonValue(light.on)).set("bri", light.bri);
        if (light.hue) state.set("hue", *light.hue);
        if (light.sat) state.set("sat", *light.sat);
        if (light.ct) state.set("ct", *light.ct);
        state.set("colormode", light.colormode).set("reachable", JsonValue(light.reachable));
        JsonValue json = JsonValue::object();
        json.set("state", state).set("type", light.type).set("name", "Hue lamp");
        return json;
    }

    static std::string error_list(int type, const std::string& address, const std::string& description) {
        JsonValue error = JsonValue::object();
        error.set("type", type).set("address", address).set("description", description);
        JsonValue entry = JsonValue::object();
        entry.set("error", error);
        JsonValue list = JsonValue::array();
        list.append(entry);
        return list.compact_text();
    }

    // The answer body for one request, under the lock.
    std::string answer(const std::string& method, const std::string& path, const std::string& body) {
        const std::string prefix = "/api/" + username_ + "/lights";
        if (path.rfind(prefix, 0) != 0) return error_list(1, "/lights", "unauthorized user");
        const std::string rest = path.substr(prefix.size());
        if (rest.empty() && method == "GET") {
            JsonValue all = JsonValue::object();
            for (const auto& [id, light] : lights_)
                if (light.listed) all.set(std::to_string(id), light_json(light));
            return all.compact_text();
        }
        const int id = std::atoi(rest.c_str() + (rest.empty() ? 0 : 1));
        const std::string resource = "/lights/" + std::to_string(id);
        const auto found = lights_.find(id);
        if (found == lights_.end()) return error_list(3, resource, "resource, " + resource + ", not available");
        Light& light = found->second;
        if (method == "GET") return light_json(light).compact_text();
        changes_.push_back({id, body});
        if (light.fails) return error_list(201, resource + "/state/on", "parameter, on, is not modifiable");
        const auto change = JsonValue::parse(body);
        if (!change) return error_list(2, resource + "/state", "body contains invalid json");
        // The bridge's rules, one entry per attribute: a light that is off
        // (and not switched on by the same change) takes no colour or
        // brightness (201); "bri" is 1 to 254 (7).
        bool on_after = light.on;
        if (const auto v = change->member("on"); v && v->boolean()) on_after = *v->boolean();
        JsonValue list = JsonValue::array();
        const auto refuse = [&](int type, const std::string& key, const std::string& description) {
            JsonValue error = JsonValue::object();
            error.set("type", type).set("address", resource + "/state/" + key).set("description", description);
            JsonValue entry = JsonValue::object();
            entry.set("error", error);
            list.append(entry);
        };
        for (const std::string& key : change->keys()) {
            const JsonValue value = *change->member(key);
            const bool level = key == "bri" || key == "ct" || key == "hue" || key == "sat";
            if (key == light.refuses) {
                refuse(6, key, "parameter, " + key + ", not available");
                continue;
            }
            if (level && !on_after) {
                refuse(201, key, "parameter, " + key + ", is not modifiable. Device is set to off.");
                continue;
            }
            if (key == "bri" && (!value.integer() || *value.integer() < 1 || *value.integer() > 254)) {
                refuse(7, key, "invalid value, " + value.compact_text() + ", for parameter, bri");
                continue;
            }
            if (key == "on" && value.boolean()) light.on = *value.boolean();
            const auto number = [&](const char* name, auto& into) {
                if (key == name && value.integer()) into = static_cast<int>(*value.integer());
            };
            number("bri", light.bri);
            number("ct", light.ct);
            number("hue", light.hue);
            number("sat", light.sat);
            JsonValue success = JsonValue::object();
            success.set(resource + "/state/" + key, value);
            JsonValue entry = JsonValue::object();
            entry.set("success", success);
            list.append(entry);
        }
        return list.compact_text();
    }

    // One request a connection: the header up to its empty line, then the
    // Content-Length body. A client that stops half-way is dropped.
    void serve_connection(int fd) {
        std::string in;
        char buffer[4096];
        size_t header_end = std::string::npos, need = 0;
        while (true) {
            if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
                header_end += 4;
                const auto at = in.find("Content-Length: ");
                if (at != std::string::npos && at < header_end) need = std::stoul(in.substr(at + 16));
            }
            if (header_end != std::string::npos && in.size() >= header_end + need) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0 || in.size() > 65536) return;
            in.append(buffer, static_cast<size_t>(n));
        }
        const std::string method = in.substr(0, in.find(' '));
        const size_t path_at = in.find(' ') + 1;
        const std::string path = in.substr(path_at, in.find(' ', path_at) - path_at);
        std::string body;
        std::string status = "200 OK", type = "application/json";
        std::optional<std::chrono::milliseconds> late;
        {
            const std::lock_guard lock(mutex_);
            const std::string user_path = "/api/" + username_;
            served_.push_back(method + " " +
                              (path.rfind(user_path, 0) == 0 ? path.substr(user_path.size()) : path));
            const auto own = unready_requests_.find(served_.back());
            const Unready* unready = own != unready_requests_.end() ? &own->second : unready_ ? &*unready_ : nullptr;
            if (unready) {
                status = unready->status;
                type = unready->content_type;
                body = unready->body;
            } else {
                body = answer(method, path, in.substr(header_end, need));
            }
            if (const auto held = late_.find(served_.back()); held != late_.end()) late = held->second;
            ++requests_;
        }
        changed_.notify_all();
        if (late) {
            // The request is read whole: the client's side becomes readable
            // only with its close. The simulator's end cuts the wait too.
            const auto until = std::chrono::steady_clock::now() + *late;
            for (int ready = -1; ready != 0;) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd p[2] = {{fd, POLLIN | POLLRDHUP, 0}, {stop_read_.get(), POLLIN, 0}};
                ready = poll(p, 2, static_cast<int>(left.count()));
                if (ready > 0 || (ready < 0 && errno != EINTR)) return;
            }
        }
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] const ssize_t n = send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    void serve() {
        while (true) {
            bool stalled, rebinding;
            {
                const std::lock_guard lock(mutex_);
                stalled = stalled_;
                // Only this thread watches the listener, so only it closes
                // and opens it; a port that cannot be bound yet is tried
                // again every 100 ms. A process forked from the test may hold
                // a copy of the listener: shut down, it listens for none.
                if (absent_ && listener_) {
                    shutdown(listener_.get(), SHUT_RDWR);
                    listener_.reset();
                }
                if (!absent_ && !listener_) listener_ = listen_on(port_);
                const bool was = listening_;
                listening_ = static_cast<bool>(listener_);
                if (listening_ != was) changed_.notify_all();
                rebinding = !absent_ && !listener_;
            }
            // Stalled, the listener is not watched: its connections wait.
            pollfd p[3] = {{stop_read_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0},
                           {stalled || !listener_ ? -1 : listener_.get(), POLLIN, 0}};
            if (poll(p, 3, rebinding ? 100 : -1) < 0) continue;
            if (p[0].revents) return;
            if (p[1].revents) {
                char drained[16];
                [[maybe_unused]] const ssize_t n = read(wake_read_.get(), drained, sizeof drained);
                continue;
            }
            if (p[2].revents == 0) continue;
            const UniqueFd client(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client) serve_connection(client.get());
        }
    }

    std::string username_;
    UniqueFd listener_, stop_read_, stop_write_, wake_read_, wake_write_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<int, Light> lights_;
    std::vector<Change> changes_;
    std::vector<std::string> served_;
    int requests_ = 0;
    std::optional<Unready> unready_;
    std::map<std::string, Unready> unready_requests_;
    std::map<std::string, std::chrono::milliseconds> late_;
    bool stalled_ = false;
    bool absent_ = false;
    bool listening_ = true;
    std::thread thread_;
};

}  // namespace hvratest
