// The Bentel serial children (see BENTELModules.h).
#include "BENTELModules.h"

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
// 57600 8E1 (input parity checked), no flow control, raw both ways.
constexpr SerialLineRecord kPanelLine{.speed = B57600, .parity = SerialParity::Even};

const char* const kCommOk = "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";
const char* const kCommError = "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";

std::string device_of(const gwskel::Section& gateway) {
    return buschild::device_or_default(get_bentelproperty_byname(kSerialDeviceProperty, gateway), kDefaultDevice);
}

// The panel's port of a child, whose tries at opening it log under this
// function's head ("BENTELModules->instance_communication_device ...").
buschild::ReopenedSerialPort instance_communication_device(const gwskel::Section& gateway, const char* role) {
    return {device_of(gateway), role, kPanelLine, std::string("BENTELModules->") + __func__,
            buschild::kRestoredInPlace};
}

void to_gateway(int notify_endpoint, const std::string& head, const std::string& line) {
    if (!buschild::write_line(notify_endpoint, line)) {
        error("%s write failed with error %s", head.c_str(), strerror(errno));
        buschild::fail();
    }
}

// The panel's datagrams out of one read of its port, each told the gateway.
void take_datagrams(int notify_endpoint, const std::string& head, bentel::FrameCutter& cutter,
                    std::span<const uint8_t> bytes) {
    const bentel::FrameCutter::Fed fed = cutter.feed(bytes);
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
            debug("%s: Decoded datagram '%s' from BENTEL Central, but skip to avoid fails on gateway", head.c_str(),
                  line.c_str());
            continue;
        }
        debug("%s: Decoded datagram '%s' from BENTEL Central", head.c_str(), line.c_str());
        to_gateway(notify_endpoint, head, line + "\n");
    }
    if (fed.incomplete)
        warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
}

}  // namespace

void perform_module_bentellistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "BENTELModules->perform_module_bentellistener_serial";
    buschild::install_signals_ending_with_child(head, "BENTELListener_SERIAL");
    buschild::ReopenedSerialPort port = instance_communication_device(gateway, "listener");
    verbose_info("[hvrad] BENTEL listener (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] BENTEL listener (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    bentel::FrameCutter cutter;
    const buschild::RestoringListener listener{
        .head = head,
        .read_bytes = kDeviceReadBytes,
        .ok_line = kCommOk,
        .error_line = kCommError,
        .take = [&](std::span<const uint8_t> bytes) {
            take_datagrams(notify_endpoint, head, cutter, bytes);
            return buschild::Took::Kept;
        },
        .opened = [&] {
            cutter.clear();
            debug("%s: Decoded communication ok from BENTEL Central", head.c_str());
            info("%s: Decoded communication ok from BENTEL Central", head.c_str());
        },
        .lost = [&](int cause) {
            if (!port.quiet()) {
                error("%s read with error %s - %d", head.c_str(), cause == 0 ? "end of file" : strerror(cause),
                      cause);
                error("%s: detected I/O error, try to restore communication without close the listener",
                      head.c_str());
            }
            debug("%s: Decoded communication error from BENTEL Central", head.c_str());
            info("%s: Decoded communication error from BENTEL Central", head.c_str());
        }};
    buschild::listen_restoring(notify_endpoint, port, listener);
}

void perform_module_bentelspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "BENTELModules->perform_module_bentelspeaker_serial";
    buschild::install_signals_ending_with_child(head, "BENTELSpeaker_SERIAL");
    buschild::ReopenedSerialPort port = instance_communication_device(gateway, "speaker");
    verbose_info("[hvrad] BENTEL speaker (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] BENTEL speaker (SERIAL) service loop started pid=%i", static_cast<int>(getpid()));
    // No `received` line: the bytes of a read hold the user code of a PIN command.
    const buschild::RestoringSpeaker speaker{
        .head = head,
        .write_head = head,
        .end_text = "end of the pipe: the gateway has closed it",
        .speak_line = [&](const std::string& line) {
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
                error("%s error: cannot build the requested datagram for command '%s', continuing on the next "
                      "request",
                      head.c_str(), command.c_str());
                // A line that sent nothing still gives a closed port its try.
                port.open_if_closed();
                return true;
            }
            if (!lineproto::equals_nocase(command, "WRITE_PIN_REQUEST")) {
                const std::string hex = bentel::to_hex(frame);
                debug("%s Sending datagram to BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
                info("%s Sending datagram to BENTEL-CENTRAL using BENTEL protocol '%s'", head.c_str(), hex.c_str());
            }
            // A port still closed takes the write too: it fails as a lost line does.
            return port.write_in_place(frame, head, "-");
        },
        .lost = [&](int cause) {
            if (port.quiet()) return;
            error("%s write failed with error '%s'-%d", head.c_str(), strerror(cause), cause);
            error("%s: detected I/O error, try to restore communication without close the speaker", head.c_str());
        }};
    buschild::speak_restoring(notify_endpoint, port, speaker);
}
