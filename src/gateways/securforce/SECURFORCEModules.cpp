// The Securforce gateway's children (see SECURFORCEModules.h).
#include "SECURFORCEModules.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "SECURFORCEutil.h"
#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"

namespace {

constexpr size_t kLinkReadBytes = 512;
constexpr size_t kPipeReadBytes = 4096;
constexpr size_t kLineBufferBytes = 65536;
constexpr std::chrono::seconds kReopenPause{10};
// The panel takes a datagram at a time: at most about six a second.
constexpr std::chrono::milliseconds kSendPace{150};
// Open failures are logged on the first attempt and then every 30th.
constexpr int kLoggedAttempt = 30;

const char* serial_device(const gwskel::Section& gateway, const char* missing_line) {
    const char* device = gwskel::property_byname(gateway, "HVRA_SECURFORCE_SERIALPORT");
    if (device != nullptr) return device;
    error(missing_line, kSecurforceDefaultDevice);
    return kSecurforceDefaultDevice;
}

// Opens the device until it works, 10 seconds apart.
int open_until_open(const std::string& head, const char* device, int direction, const char* who) {
    int attempt = 0;
    for (;;) {
        logged_info("%s trying to connect to %s", head.c_str(), device);
        const int fd = open_securforce_serial_port(device, direction);
        if (fd >= 0) return fd;
        if (attempt == 0) {
            if (fd == -1)
                error("%s open_serial_port failed for device %s (%s)", head.c_str(), device, who);
            else
                error("%s serial_port_setup failed for device %s, fd %d (%s)", head.c_str(), device, fd, who);
        }
        std::this_thread::sleep_for(kReopenPause);
        attempt = (attempt + 1) % kLoggedAttempt;
    }
}

void write_or_end(int pipe_end, const std::string& line, const std::string& head, int device) {
    if (buschild::write_line(pipe_end, line)) return;
    error("%s write failed with error %s", head.c_str(), strerror(errno));
    if (device >= 0) close(device);
    prockit::end_process(1);
}

std::string link_line(std::string_view word) { return build_securforce_pipe_line(word, '0', '0', '0', "0", "NO-VALUE"); }

// Ethernet children close the shared link on their way out: the gateway
// finds it dead and restarts every section on it.
void end_on_link(int link) {
    shutdown(link, SHUT_RDWR);
    close(link);
    prockit::end_process(1);
}

}  // namespace

int open_securforce_serial_port(const char* device, int direction) {
    const int fd = open_serial_port(device, direction == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return -1;
    if (serial_port_setup(fd, 38400, 8, 1, 'N', 0, 0, 1, 1) != 0) {
        close_serial_port(fd);
        return -2;
    }
    return fd;
}

std::string build_securforce_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                       std::string_view e) {
    std::string line(word);
    for (const char ch : {a, b, c}) {
        line += '|';
        line += ch;
    }
    line.append("|").append(d).append("|").append(e).append("\n");
    return line;
}

int securforce_stuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& stuffed) {
    if (datagram.empty()) {
        error("SECURFORCEModules->securforce_stuff_datagram datagram is NULL or empty");
        return 2904;
    }
    stuffed = sfcodec::stuff(datagram);
    return 0;
}

int securforce_unstuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& unstuffed) {
    if (datagram.empty()) {
        error("SECURFORCEModules->securforce_unstuff_datagram datagram is NULL or empty");
        return 2904;
    }
    unstuffed = sfcodec::unstuff(datagram);
    return 0;
}

int securforcelistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, sfcodec::Framer& framer,
                                bool tcp) {
    const char* head = "SECURFORCEModules->securforcelistener_internal";
    const sfcodec::Framer::Fed fed = framer.feed(bytes);
    for (const auto& event : fed.events) {
        using Kind = sfcodec::Framer::Event::Kind;
        if (event.kind == Kind::DigilanHint) {
            error("%s: we receive SYN 0x02 IND 0x05 TM 0x02 CMD 0x01 (no response from central by digilan); maube you "
                  "have cryptography enabled in the central?",
                  head);
            continue;
        }
        if (event.kind == Kind::UnknownStart) {
            error("%s: datagram starting with <SYN=%02X-IND(OVDL1)=%02X-TM(OVDL2)=%02X-CMD=%02X> is unknown", head,
                  event.bytes[0], event.bytes[1], event.bytes[2], event.bytes[3]);
            continue;
        }
        debug("%s Receiving datagram from SECURFORCE-CENTRAL using SECURFORCE protocol '%s' [ *isstart %d ] [ "
              "waitedlen %d ]",
              head, sfcodec::to_hex(event.bytes).c_str(), static_cast<int>(event.start),
              static_cast<int>(event.bytes.size()));
        std::vector<uint8_t> datagram = event.bytes;
        if (tcp) securforce_unstuff_datagram(event.bytes, datagram);
        uint8_t indicator = 0;
        char type = 0;
        char command = 0;
        std::string length;
        std::string payload;
        if (buildinfosfromsecurforcedatagram(0, datagram, indicator, type, command, length, payload) != 0) {
            error("%s error: cannot build infos for incoming datagram, skip", head);
            continue;
        }
        const std::string line =
            build_securforce_pipe_line("RECDGRAM", static_cast<char>(indicator), type, command, length, payload);
        if (!buschild::write_line(pipe_end, line)) {
            error("%s write failed with error %s", head, strerror(errno));
            close(device);
            return -1;
        }
    }
    return 0;
}

int securforcespeaker_internal(int device, std::span<const char> bytes, SecurforceSpeakerLines& lines, bool tcp) {
    const char* head = "SECURFORCEModules->securforcespeaker_internal";
    // The bytes up to the first zero byte (a pipe read into a cleared buffer).
    const std::string_view added =
        bytes.empty() ? std::string_view() : std::string_view(bytes.data(), strnlen(bytes.data(), bytes.size()));
    if (lines.text.size() + added.size() > kLineBufferBytes) {
        // Lines are short and come one at a time; a buffer this full holds no line worth keeping.
        error("%s error: line buffer overflow, %zu bytes dropped", head, lines.text.size() - lines.consumed);
        lines = {};
    }
    lines.text.append(added);
    for (;;) {
        const size_t end = lines.text.find('\n', lines.consumed);
        if (end == std::string::npos) break;
        const std::string_view line(lines.text.data() + lines.consumed, end - lines.consumed);
        std::string_view fields[4];
        size_t count = 0;
        size_t at = 0;
        while (count < 4 && at <= line.size()) {
            const size_t bar = count < 3 ? line.find('|', at) : std::string_view::npos;
            const size_t stop = bar == std::string_view::npos ? line.size() : bar;
            fields[count++] = line.substr(at, stop - at);
            if (bar == std::string_view::npos) break;
            at = bar + 1;
        }
        static constexpr const char* kNames[] = {"Request", "Type", "Command", "Payload"};
        size_t missing = 0;
        while (missing < 4 && missing < count && !fields[missing].empty()) ++missing;
        if (missing < 4) {
            error("%s strtok failed parsing '%s' tag", head, kNames[missing]);
            lines.consumed = end + 1;
            continue;
        }
        const char type = fields[1][0];
        const char command = fields[2][0];
        const std::string payload(fields[3]);
        verbose_info("[hvrad] Sending datagram to SECURFORCE: Type->'%c', Command->'%c', Payload->%s, Payload LEN ->%d",
                     type, command, payload.c_str(), 2);
        info("[hvrad] Sending datagram to SECURFORCE: Type->'%c', Command->'%c', Payload->%s, Payload LEN ->%d", type,
             command, payload.c_str(), 2);
        int length = 0;
        std::array<uint8_t, 8> datagram{};
        if (buildsecurforcedatagram(type, command, payload, length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for command '%c', continuing on the next request",
                  head, command);
            lines.consumed = end + 1;
            continue;
        }
        std::vector<uint8_t> out(datagram.begin(), datagram.end());
        if (tcp) securforce_stuff_datagram(datagram, out);
        errno = 0;
        if (!buschild::write_line(device, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))) {
            close(device);
            return -1;
        }
        debug("SECURFORCEModules->securforcespeaker_internal Sending datagram to SECURFORCE-CENTRAL using SECURFORCE "
              "protocol '%s'",
              sfcodec::to_hex(out).c_str());
        std::this_thread::sleep_for(kSendPace);
        lines.consumed = end + 1;
    }
    if (lines.consumed == lines.text.size()) lines = {};
    return 0;
}

void perform_module_securforcelistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "SECURFORCEModules->perform_module_securforcelistener_serial";
    buschild::install_signals_ending_with_child(head, "SECURFORCEListener_SERIAL");
    const char* device = serial_device(gateway, "No serial_device property defined for this gateway: using default '%s'");
    if (retrieve_securforcecentraltype(gateway.Section_Id) == -1) {
        error("%s Central type not found!", head.c_str());
        prockit::end_process(1);
    }
    verbose_info("[hvrad] SECURFORCEGateway listener serial service loop started pid=%i", static_cast<int>(getpid()));
    sfcodec::Framer framer;
    for (;;) {
        const int fd = open_until_open(head, device, 0, "listener");
        write_or_end(notify_endpoint, link_line("COMMOK"), head, fd);
        for (;;) {
            uint8_t bytes[kLinkReadBytes] = {};
            errno = 0;
            const ssize_t n = read(fd, bytes, sizeof bytes);
            if (n <= 0) {
                const int cause = errno;
                close(fd);
                if (n < 0 && cause != EINTR && cause != EIO && cause != EBADF) {
                    error("%s read with error %s - exiting with failure", head.c_str(), strerror(cause));
                    prockit::end_process(1);
                }
                if (n == 0)
                    error("%s the peer has performed an unexpected shutdown - trying to restore serial communication",
                          head.c_str());
                else
                    error("%s read with error %s - trying to restore serial communication", head.c_str(),
                          strerror(cause));
                write_or_end(notify_endpoint, link_line("COMMERROR"), head, -1);
                std::this_thread::sleep_for(kReopenPause);
                break;
            }
            if (sfcodec::kFramerBytes - framer.fill() < static_cast<size_t>(n)) {
                error("%s buffer overflow reading the current datagram from securforce serial interface - (%d-%d)=%d<%d",
                      head.c_str(), static_cast<int>(sfcodec::kFramerBytes), static_cast<int>(framer.fill()),
                      static_cast<int>(sfcodec::kFramerBytes - framer.fill()), static_cast<int>(n));
                close(fd);
                write_or_end(notify_endpoint, link_line("COMMERROR"), head, -1);
                std::this_thread::sleep_for(kReopenPause);
                framer.clear();
                break;
            }
            if (securforcelistener_internal(notify_endpoint, fd, std::span(bytes, static_cast<size_t>(n)), framer,
                                            false) < 0) {
                write_or_end(notify_endpoint, link_line("COMMERROR"), head, -1);
                break;
            }
        }
    }
}

void perform_module_securforcespeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "SECURFORCEModules->perform_module_securforcespeaker_serial";
    buschild::install_signals_ending_with_child(head, "SECURFORCESpeaker_SERIAL");
    const char* device = serial_device(
        gateway, "SECURFORCEModules->perform_module_securforcespeaker_serial: No serial_device property defined for "
                 "this gateway: using default '%s'");
    verbose_info("[hvrad] SECURFORCEGateway speaker serial service loop started pid=%i", static_cast<int>(getpid()));
    SecurforceSpeakerLines lines;
    int fd = open_until_open(head, device, 1, "speaker");
    for (;;) {
        char bytes[kPipeReadBytes] = {};
        const ssize_t n = read(notify_endpoint, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The gateway is gone (or its pipe failed): its successor starts a new speaker.
            error("%s read failed with error '%s'", head.c_str(), n < 0 ? strerror(errno) : "end of file");
            close(fd);
            prockit::end_process(1);
        }
        std::span<const char> fresh(bytes, static_cast<size_t>(n));
        while (securforcespeaker_internal(fd, fresh, lines, false) < 0) {
            const int cause = errno;
            if (cause != EINTR && cause != EIO && cause != EBADF && cause != ENOSPC && cause != EPIPE) {
                error("SECURFORCEModules->securforcespeaker_internal write with error %s - exiting with failure",
                      strerror(cause));
                prockit::end_process(1);
            }
            error("SECURFORCEModules->securforcespeaker_internal write failed with error '%s' - trying to restore "
                  "serial communication",
                  strerror(cause));
            std::this_thread::sleep_for(kReopenPause);
            fd = open_until_open(head, device, 1, "speaker");
            fresh = {};  // the line that failed is still in the buffer
        }
    }
}

void perform_module_securforcelistener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "SECURFORCEModules->perform_module_securforcelistener_ethernet";
    buschild::install_signals_ending_with_child(head, "SECURFORCEListener_ethernet");
    const int link = gwskel::running().link();
    if (retrieve_securforcecentraltype(gateway.Section_Id) == -1) {
        error("%s Central type not found!", head.c_str());
        if (link >= 0) close(link);
        prockit::end_process(1);
    }
    verbose_info("[hvrad] SECURFORCEGateway listener ethernet service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] SECURFORCEGateway listener ethernet service loop started pid=%i", static_cast<int>(getpid()));
    if (link >= 0) write_or_end(notify_endpoint, link_line("COMMOK"), head, link);
    sfcodec::Framer framer;
    for (;;) {
        uint8_t bytes[kLinkReadBytes] = {};
        const ssize_t n = recv(link, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error("%s read with error %s", head.c_str(), strerror(errno));
            end_on_link(link);
        }
        if (n == 0) {
            error("%s the peer has performed an unexpected shutdown", head.c_str());
            end_on_link(link);
        }
        if (sfcodec::kFramerBytes - framer.fill() < static_cast<size_t>(n)) {
            error("%s buffer overflow reading the current datagram from securforce ethernet interface - (%d-%d)=%d<%d",
                  head.c_str(), static_cast<int>(sfcodec::kFramerBytes), static_cast<int>(framer.fill()),
                  static_cast<int>(sfcodec::kFramerBytes - framer.fill()), static_cast<int>(n));
            end_on_link(link);
        }
        if (securforcelistener_internal(notify_endpoint, link, std::span(bytes, static_cast<size_t>(n)), framer,
                                        true) < 0)
            prockit::end_process(1);
    }
}

void perform_module_securforcespeaker_ethernet(int notify_endpoint, gwskel::Section) {
    const std::string head = "SECURFORCEModules->perform_module_securforcespeaker_ethernet";
    buschild::install_signals_ending_with_child(head, "SECURFORCESpeaker_ethernet");
    const int link = gwskel::running().link();
    verbose_info("[hvrad] SECURFORCEGateway speaker ethernet service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] SECURFORCEGateway speaker ethernet service loop started pid=%i", static_cast<int>(getpid()));
    SecurforceSpeakerLines lines;
    for (;;) {
        char bytes[kPipeReadBytes] = {};
        const ssize_t n = read(notify_endpoint, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error("%s read failed with error '%s'", head.c_str(), n < 0 ? strerror(errno) : "end of file");
            end_on_link(link);
        }
        if (securforcespeaker_internal(link, std::span<const char>(bytes, static_cast<size_t>(n)), lines, true) < 0)
            prockit::end_process(1);
    }
}
