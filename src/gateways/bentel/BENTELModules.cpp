// The Bentel serial children (see BENTELModules.h).
#include "BENTELModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "BENTELGatewayutil.h"
#include "BENTELutil.h"
#include "bus_children.h"
#include "line_protocol.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"
#include "unique_fd.h"

namespace {

constexpr const char* kSerialDeviceProperty = "HVRA_BENTEL_SERIALDEVICE";
constexpr const char* kDefaultDevice = "/dev/ttyS0";
constexpr size_t kDeviceReadBytes = 1032;
constexpr std::chrono::seconds kReopenPause{10};
// Failed openings and link errors are logged when the counter is 0; it runs 0 to 30.
constexpr int kAttemptWrap = 30;

const char* const kCommOk = "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";
const char* const kCommError = "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";

std::string device_of(const gwskel::Section& gateway) {
    const char* device = get_bentelproperty_byname(kSerialDeviceProperty, gateway);
    if (device != nullptr) return device;
    warning("No serial_device property defined for this gateway: using default '%s'", kDefaultDevice);
    return kDefaultDevice;
}

// The child's one port and its opening state. The attempt counter is not
// reset by a success: it also gates the lines of later link errors.
struct Port {
    Port(std::string device_path, const char* role_name, int open_mode)
        : device(std::move(device_path)), role(role_name), mode(open_mode) {}

    std::string device;
    const char* role;  // "listener", "speaker"
    int mode;
    UniqueFd fd;
    bool needs_opening = true;
    int attempts = 0;

    bool quiet() const { return attempts != 0; }
    // One try; a failure waits out the pause before it returns.
    bool open_step() {
        const int got = instance_communication_device(device, mode);
        if (got >= 0) {
            fd.reset(got);
            needs_opening = false;
            return true;
        }
        if (!quiet()) {
            if (got == -1)
                error("BENTELModules->instance_communication_device open_serial_port failed for device %s (%s)",
                      device.c_str(), role);
            else
                error("BENTELModules->instance_communication_device serial_port_setup failed for device %s, fd %d "
                      "(%s)",
                      device.c_str(), got, role);
        }
        std::this_thread::sleep_for(kReopenPause);
        if (++attempts > kAttemptWrap) attempts = 0;
        return false;
    }
    void lose() {
        fd.reset();
        needs_opening = true;
    }
};

void to_gateway(int notify_endpoint, const std::string& head, const std::string& line) {
    if (!buschild::write_line(notify_endpoint, line)) {
        error("%s write failed with error %s", head.c_str(), strerror(errno));
        buschild::fail();
    }
}

}  // namespace

int instance_communication_device(const std::string& device, int mode) {
    const int fd = open_serial_port(device.c_str(), mode == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return -1;
    // 57600 8E1 (input parity checked), no flow control, raw both ways.
    if (serial_port_setup(fd, 57600, 8, 1, 'E', 0, 0, 1, 1) != 0) {
        close_serial_port(fd);
        return -2;
    }
    return fd;
}

void perform_module_bentellistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "BENTELModules->perform_module_bentellistener_serial";
    buschild::install_signals_ending_with_child(head, "BENTELListener_SERIAL");
    Port port(device_of(gateway), "listener", 0);
    verbose_info("[hvrad] BENTEL listener (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] BENTEL listener (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    bentel::FrameCutter cutter;
    uint8_t bytes[kDeviceReadBytes];
    for (;;) {
        if (port.needs_opening) {
            if (!port.open_step()) continue;
            cutter.clear();
            debug("%s: Decoded communication ok from BENTEL Central", head.c_str());
            info("%s: Decoded communication ok from BENTEL Central", head.c_str());
            to_gateway(notify_endpoint, head, kCommOk);
        }
        const ssize_t n = read(port.fd.get(), bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && errno == EIO)) {
            if (!port.quiet()) {
                error("%s read with error %s - %d", head.c_str(), n == 0 ? "end of file" : strerror(errno),
                      n == 0 ? 0 : errno);
                error("%s: detected I/O error, try to restore communication without close the listener",
                      head.c_str());
            }
            port.lose();
            debug("%s: Decoded communication error from BENTEL Central", head.c_str());
            info("%s: Decoded communication error from BENTEL Central", head.c_str());
            to_gateway(notify_endpoint, head, kCommError);
            continue;
        }
        if (n < 0) {
            error("%s read with error %s - %d", head.c_str(), strerror(errno), errno);
            buschild::fail();
        }
        const bentel::FrameCutter::Fed fed = cutter.feed(std::span<const uint8_t>(bytes, static_cast<size_t>(n)));
        if (fed.overflow) {
            error("%s buffer overflow reading the current datagram from bentel serial interface", head.c_str());
            buschild::fail();
        }
        for (const std::vector<uint8_t>& frame : fed.frames) {
            const std::string hex = bentel::to_hex(frame);
            debug("%s Receiving datagram from BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
            info("%s Receiving datagram from BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
            std::string word, length, payload;
            if (buildinfosfrombenteldatagram(static_cast<int>(frame.size()), frame.data(), word, length, payload) != 0) {
                error("%s error: cannot build infos for incoming datagram, skip", head.c_str());
                continue;
            }
            const std::string line = "RECDGRAM|" + word + "|" + length + "|" + payload;
            // The panel's hold answer would end the gateway's wait for an answer it never asked for.
            if (frame[0] == 0x3C) {
                debug("%s: Decoded datagram '%s' from BENTEL Central, but skip to avoid fails on gateway",
                      head.c_str(), line.c_str());
                continue;
            }
            debug("%s: Decoded datagram '%s' from BENTEL Central", head.c_str(), line.c_str());
            to_gateway(notify_endpoint, head, line + "\n");
        }
        if (fed.incomplete)
            warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
    }
}

void perform_module_bentelspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "BENTELModules->perform_module_bentelspeaker_serial";
    buschild::install_signals_ending_with_child(head, "BENTELSpeaker_SERIAL");
    Port port(device_of(gateway), "speaker", 1);
    verbose_info("[hvrad] BENTEL speaker (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] BENTEL speaker (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    if (port.needs_opening) port.open_step();
    // No `received` line: the bytes of a read hold the user code of a PIN command.
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        // An empty field is a command the builder refuses, not a missing one:
        // a client's empty payload must not end the speaker (its restarts are counted).
        const size_t first = line.find('|');
        const size_t second = first == std::string::npos ? first : line.find('|', first + 1);
        if (second == std::string::npos) {
            error("%s strtok failed parsing '%s' tag", head.c_str(),
                  first == std::string::npos ? "Command" : "Payload");
            port.fd.reset();
            buschild::fail();
        }
        const std::string code = line.substr(0, first);
        const std::string command = line.substr(first + 1, second - first - 1);
        const std::string payload = line.substr(second + 1);
        verbose_info("[hvrad] Sending datagram to BENTEL: UserCode->Not-printed, Command->'%s', Payload->'%s'",
                     command.c_str(), payload.c_str());
        int length = 0;
        std::vector<uint8_t> frame;
        if (buildbenteldatagram(code, command, payload, length, frame) != 0) {
            error("%s error: cannot build the requested datagram for command '%s', continuing on the next request",
                  head.c_str(), command.c_str());
        } else {
            if (!lineproto::equals_nocase(command, "WRITE_PIN_REQUEST")) {
                const std::string hex = bentel::to_hex(frame);
                debug("%s Sending datagram to BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
                info("%s Sending datagram to BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
            }
            const ssize_t n = write(port.fd.get(), frame.data(), frame.size());
            if (n < 0 && (errno == EIO || errno == EBADF)) {
                if (!port.quiet()) {
                    error("%s write failed with error '%s'-%d", head.c_str(), strerror(errno), errno);
                    error("%s: detected I/O error, try to restore communication without close the speaker",
                          head.c_str());
                }
                port.lose();
            } else if (n != static_cast<ssize_t>(frame.size())) {
                error("%s write failed with error '%s'-%d", head.c_str(), n < 0 ? strerror(errno) : "short write",
                      n < 0 ? errno : 0);
                buschild::fail();
            }
        }
        if (port.needs_opening) port.open_step();
    });
}
