// The Technolifesec gateway's children (see TECHNOLIFEsecModules.h).
#include "TECHNOLIFEsecModules.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "TECHNOLIFEsecutil.h"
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
    const char* device = gwskel::property_byname(gateway, "HVRA_TECHNOLIFEsec_SERIALDEVICE");
    if (device != nullptr) return device;
    error(missing_line, kTechnolifesecDefaultDevice);
    return kTechnolifesecDefaultDevice;
}

// Opens the device until it works, 10 seconds apart.
int open_until_open(const std::string& head, const char* device, int direction, const char* who) {
    int attempt = 0;
    for (;;) {
        logged_info("%s trying to connect to %s", head.c_str(), device);
        const int fd = open_technolifesec_serial_port(device, direction);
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

std::string link_line(std::string_view word) { return build_technolifesec_pipe_line(word, '0', '0', '0', "0", "NO-VALUE"); }

// Ethernet children close the shared link on their way out: the gateway
// finds it dead and restarts every section on it.
void end_on_link(int link) {
    shutdown(link, SHUT_RDWR);
    close(link);
    prockit::end_process(1);
}

}  // namespace

int open_technolifesec_serial_port(const char* device, int direction) {
    const int fd = open_serial_port(device, direction == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return -1;
    if (serial_port_setup(fd, 9600, 8, 1, 'N', 0, 0, 1, 1) != 0) {
        close_serial_port(fd);
        return -2;
    }
    return fd;
}

std::string build_technolifesec_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                       std::string_view e) {
    std::string line(word);
    for (const char ch : {a, b, c}) {
        line += '|';
        line += ch;
    }
    line.append("|").append(d).append("|").append(e).append("\n");
    return line;
}

int technolifeseclistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, tlscodec::Framer& framer,
                                   const std::string& head) {
    const tlscodec::Framer::Fed fed = framer.feed(bytes);
    for (const auto& event : fed.events) {
        uint8_t indicator = 0;
        char type = 0;
        char command = 0;
        std::string length;
        std::string payload;
        // The frame is unpacked again by its named function, which logs why it fails.
        if (buildinfosfromtechnolifesecdatagram(framer.central(), event.bytes, indicator, type, command, length,
                                                payload) != 0) {
            error("%s error: cannot build infos for incoming datagram, skip", head.c_str());
            continue;
        }
        const std::string line =
            build_technolifesec_pipe_line("RECDGRAM", static_cast<char>(indicator), type, command, length, payload);
        if (!buschild::write_line(pipe_end, line)) {
            error("%s write failed with error %s", head.c_str(), strerror(errno));
            close(device);
            return -1;
        }
    }
    if (fed.waiting)
        warning("%s There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram",
                head.c_str());
    return 0;
}

int technolifesecspeaker_internal(int device, std::span<const char> bytes, TechnolifesecSpeakerLines& lines,
                                  const std::string& head_text) {
    const char* head = head_text.c_str();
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
        verbose_info("[hvrad] Sending datagram to TECHNOLIFEsec: Type->'%c', Command->'%c', Payload->%s, Payload LEN "
                     "->%d",
                     type, command, payload.c_str(), static_cast<int>(payload.size()));
        int length = 0;
        std::array<uint8_t, 7> datagram{};
        if (buildtechnolifesecdatagram(type, command, payload, length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for command '%c', continuing on the next request",
                  head, command);
            lines.consumed = end + 1;
            continue;
        }
        errno = 0;
        if (!buschild::write_line(device,
                                  std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()))) {
            close(device);
            return -1;
        }
        info("%s Sending datagram to TECHNOLIFEsec-CENTRAL using TECHNOLIFEsec protocol '%s' - datagramlen %d", head,
             tlscodec::to_hex(datagram).c_str(), length);
        std::this_thread::sleep_for(kSendPace);
        lines.consumed = end + 1;
    }
    if (lines.consumed == lines.text.size()) lines = {};
    return 0;
}

void perform_module_technolifeseclistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "TECHNOLIFEsecModules->perform_module_technolifeseclistener_serial";
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEsecListener_SERIAL");
    const char* device = serial_device(gateway, "No serial_device property defined for this gateway: using default '%s'");
    const int central = retrieve_technolifeseccentraltype(gateway.Section_Id);
    if (central == -1) {
        error("%s Central type not found!", head.c_str());
        prockit::end_process(1);
    }
    verbose_info("[hvrad] TECHNOLIFEsecGateway listener serial service loop started pid=%i", static_cast<int>(getpid()));
    tlscodec::Framer framer(central);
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
            if (tlscodec::kFramerBytes - framer.fill() < static_cast<size_t>(n)) {
                error("%s buffer overflow reading the current datagram from technolifesec serial interface - (%d-%d)=%d<%d",
                      head.c_str(), static_cast<int>(tlscodec::kFramerBytes), static_cast<int>(framer.fill()),
                      static_cast<int>(tlscodec::kFramerBytes - framer.fill()), static_cast<int>(n));
                close(fd);
                write_or_end(notify_endpoint, link_line("COMMERROR"), head, -1);
                std::this_thread::sleep_for(kReopenPause);
                framer.clear();
                break;
            }
            if (technolifeseclistener_internal(notify_endpoint, fd, std::span(bytes, static_cast<size_t>(n)), framer,
                                               head) < 0) {
                write_or_end(notify_endpoint, link_line("COMMERROR"), head, -1);
                break;
            }
        }
    }
}

void perform_module_technolifesecspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "TECHNOLIFEsecModules->perform_module_technolifesecspeaker_serial";
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEsecSpeaker_SERIAL");
    const char* device = serial_device(
        gateway, "TECHNOLIFEsecModules->perform_module_technolifesecspeaker_serial: No serial_device property defined for "
                 "this gateway: using default '%s'");
    verbose_info("[hvrad] TECHNOLIFEsecGateway speaker serial service loop started pid=%i", static_cast<int>(getpid()));
    TechnolifesecSpeakerLines lines;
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
        while (technolifesecspeaker_internal(fd, fresh, lines, head) < 0) {
            const int cause = errno;
            if (cause != EINTR && cause != EIO && cause != EBADF && cause != ENOSPC && cause != EPIPE) {
                error("%s write with error %s - exiting with failure", head.c_str(), strerror(cause));
                prockit::end_process(1);
            }
            error("%s write failed with error '%s' - trying to restore serial communication", head.c_str(),
                  strerror(cause));
            std::this_thread::sleep_for(kReopenPause);
            fd = open_until_open(head, device, 1, "speaker");
            fresh = {};  // the line that failed is still in the buffer
        }
    }
}

void perform_module_technolifeseclistener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "TECHNOLIFEsecModules->perform_module_technolifeseclistener_ethernet";
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEsecListener_ethernet");
    const int link = gwskel::running().link();
    const int central = retrieve_technolifeseccentraltype(gateway.Section_Id);
    if (central == -1) {
        error("%s Central type not found!", head.c_str());
        if (link >= 0) close(link);
        prockit::end_process(1);
    }
    verbose_info("[hvrad] TECHNOLIFEsecGateway listener ethernet service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] TECHNOLIFEsecGateway listener ethernet service loop started pid=%i", static_cast<int>(getpid()));
    if (link >= 0) write_or_end(notify_endpoint, link_line("COMMOK"), head, link);
    tlscodec::Framer framer(central);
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
        if (tlscodec::kFramerBytes - framer.fill() < static_cast<size_t>(n)) {
            error("%s buffer overflow reading the current datagram from technolifesec ethernet interface - (%d-%d)=%d<%d",
                  head.c_str(), static_cast<int>(tlscodec::kFramerBytes), static_cast<int>(framer.fill()),
                  static_cast<int>(tlscodec::kFramerBytes - framer.fill()), static_cast<int>(n));
            end_on_link(link);
        }
        if (technolifeseclistener_internal(notify_endpoint, link, std::span(bytes, static_cast<size_t>(n)), framer,
                                           head) < 0)
            prockit::end_process(1);
    }
}

void perform_module_technolifesecspeaker_ethernet(int notify_endpoint, gwskel::Section) {
    const std::string head = "TECHNOLIFEsecModules->perform_module_technolifesecspeaker_ethernet";
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEsecSpeaker_ethernet");
    const int link = gwskel::running().link();
    verbose_info("[hvrad] TECHNOLIFEsecGateway speaker ethernet service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] TECHNOLIFEsecGateway speaker ethernet service loop started pid=%i", static_cast<int>(getpid()));
    TechnolifesecSpeakerLines lines;
    for (;;) {
        char bytes[kPipeReadBytes] = {};
        const ssize_t n = read(notify_endpoint, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error("%s read failed with error '%s'", head.c_str(), n < 0 ? strerror(errno) : "end of file");
            end_on_link(link);
        }
        if (technolifesecspeaker_internal(link, std::span<const char>(bytes, static_cast<size_t>(n)), lines, head) < 0) {
            error("%s write failed with error '%s'", head.c_str(), strerror(errno));
            end_on_link(link);
        }
    }
}
