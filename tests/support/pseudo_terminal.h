// The serial test kit: a pseudo-terminal whose slave the code under test
// opens as its serial device while the test plays the device on the master.
// Every serial simulator and test of the project stands on it.
//
// Header only and without other parts of the suite, so that any test
// program can use it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace hvratest {

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        device_ = ptsname(master_);
        // Raw bytes both ways on the device's side: no echo, no line discipline.
        termios mode{};
        tcgetattr(master_, &mode);
        cfmakeraw(&mode);
        tcsetattr(master_, TCSANOW, &mode);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() {
        if (master_ >= 0) close(master_);
    }

    // The slave's path: what the code under test opens.
    const std::string& device_path() const { return device_; }
    int master() const { return master_; }

    // Puts bytes on the line toward the code under test.
    void send(const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        size_t at = 0;
        while (at < count) {
            const ssize_t n = write(master_, p + at, count - at);
            if (n <= 0) throw std::runtime_error("pseudo-terminal write failed");
            at += static_cast<size_t>(n);
        }
    }
    void send(const std::vector<uint8_t>& bytes) { send(bytes.data(), bytes.size()); }
    void send(const std::string& bytes) { send(bytes.data(), bytes.size()); }

    // What the code under test wrote, until `count` bytes came or the line
    // stayed silent for `quiet`.
    std::string receive(size_t count, std::chrono::milliseconds quiet = std::chrono::seconds(10)) {
        std::string got;
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
            char buf[256];
            const ssize_t n = read(master_, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    }

    // The line settings as the device node shows them now (read through a
    // descriptor of our own on the slave); false when it cannot be opened.
    bool slave_settings(termios& settings) const {
        const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool read = tcgetattr(fd, &settings) == 0;
        close(fd);
        return read;
    }

private:
    int master_ = -1;
    std::string device_;
};

}  // namespace hvratest
