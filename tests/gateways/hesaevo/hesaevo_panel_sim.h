// A HESA EVO panel on a serial line (a pseudo-terminal behind a fixed device
// path), written from the panel's ASCII datagrams: it takes the gateway's
// datagrams (two letters, up to 11 characters, CR), records each, answers a
// zone read (R Z) and an area read (R A) from its own state, sends an event
// (G) when told, and, told to, stays silent. Its own thread serves the line.
//
// Header only; independent of the suite's code, so a fault shared with the
// gateway's codec cannot hide.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "unique_fd.h"

namespace hvratest {

class HesaevoPanelSim {
public:
    explicit HesaevoPanelSim(const std::string& path) : path_(path) {
        link_.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        if (!link_ || grantpt(link_.get()) != 0 || unlockpt(link_.get()) != 0)
            throw std::runtime_error("no pseudo-terminal");
        termios mode{};
        tcgetattr(link_.get(), &mode);
        cfmakeraw(&mode);
        tcsetattr(link_.get(), TCSANOW, &mode);
        unlink(path.c_str());
        if (symlink(ptsname(link_.get()), path.c_str()) != 0) throw std::runtime_error("cannot link " + path);
        thread_ = std::thread([this] { serve(); });
    }
    HesaevoPanelSim(const HesaevoPanelSim&) = delete;
    HesaevoPanelSim& operator=(const HesaevoPanelSim&) = delete;
    ~HesaevoPanelSim() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        unlink(path_.c_str());
    }

    // ---- The panel's state ----------------------------------------------------------------------
    // A zone's five letters: state (C, O, T), alarm, fire, supervision, battery.
    void zone(int number, const std::string& letters) {
        std::lock_guard lock(mutex_);
        zones_[number] = letters;
    }
    // An area's seven characters after its number: arm letter, -, trouble, ready, -, alarm, -.
    void area(int number, const std::string& letters) {
        std::lock_guard lock(mutex_);
        areas_[number] = letters;
    }
    void silent(bool on) { silent_ = on; }
    // An event: "G" and group, number and area of three digits each.
    void event(int group, int number, int area) {
        char text[16];
        std::snprintf(text, sizeof text, "G%03d %03d %03d", group % 1000, number % 1000, area % 1000);
        send(text);
    }
    void send(const std::string& bytes) {
        std::lock_guard lock(write_mutex_);
        if (write(link_.get(), bytes.data(), bytes.size()) < 0) return;
    }

    // ---- What it got -----------------------------------------------------------------------------------
    // Every datagram, CR cut ("RZ004").
    std::vector<std::string> datagrams() const {
        std::lock_guard lock(mutex_);
        return got_;
    }
    std::vector<std::string> datagrams(const std::string& letters) const {
        std::vector<std::string> out;
        for (const std::string& d : datagrams())
            if (d.rfind(letters, 0) == 0) out.push_back(d);
        return out;
    }
    // Every byte of the line, for a scan for secrets.
    std::string raw() const {
        std::lock_guard lock(mutex_);
        return raw_;
    }
    std::string terminal() const {
        char link[256] = {};
        return readlink(path_.c_str(), link, sizeof link - 1) > 0 ? std::string(link) : std::string();
    }

private:
    std::string answer_for(const std::string& d) {
        std::lock_guard lock(mutex_);
        if (d.size() < 5) return {};
        const int number = std::atoi(d.substr(2, 3).c_str());
        if (d.compare(0, 2, "RZ") == 0) {
            const auto z = zones_.find(number);
            return "RZ" + d.substr(2, 3) + (z == zones_.end() ? std::string("COOOO") : z->second) + "\r";
        }
        if (d.compare(0, 2, "RA") == 0) {
            const auto a = areas_.find(number);
            return "RA" + d.substr(2, 3) + (a == areas_.end() ? std::string("D-ON-O-") : a->second) + "\r";
        }
        return {};
    }

    void serve() {
        std::string pending;
        while (!stop_) {
            pollfd p{link_.get(), POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char bytes[256];
            const ssize_t n = read(link_.get(), bytes, sizeof bytes);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no reader on the slave yet
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                raw_.append(bytes, static_cast<size_t>(n));
            }
            pending.append(bytes, static_cast<size_t>(n));
            for (size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                const std::string d = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                {
                    std::lock_guard lock(mutex_);
                    got_.push_back(d);
                }
                if (silent_) continue;
                const std::string reply = answer_for(d);
                if (!reply.empty()) send(reply);
            }
        }
    }

    std::string path_;
    UniqueFd link_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    mutable std::mutex mutex_;
    std::mutex write_mutex_;
    std::map<int, std::string> zones_, areas_;
    std::vector<std::string> got_;
    std::string raw_;
};

}  // namespace hvratest
