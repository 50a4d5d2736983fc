// The HESA EVO gateway's serial children (see HESAEVOModules.h).
#include "HESAEVOModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "HESAEVOutil.h"
#include "bus_children.h"
#include "logging.h"

namespace {

constexpr size_t kDeviceReadBytes = 1024;

// The section's device, opened one way and set up as the panel's line; ends the child when it cannot be.
int open_line(const std::string& head, const gwskel::Section& gateway, int flags) {
    return buschild::open_serial_line(
        head,
        buschild::device_or_default(get_hesaevoproperty_byname("HVRA_HESAEVO_SERIALDEVICE", gateway),
                                    kHesaevoDefaultDevice),
        SerialLineRecord{.speed = B2400}, flags);
}

// Printable bytes for a trace line: what the panel sends is plain ASCII, but a
// CR or a stray byte would break the line.
std::string shown(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) out += (c >= 0x20 && c < 0x7F) ? c : '.';
    return out;
}

void take_frame(int notify_endpoint, const std::string& head, const std::vector<uint8_t>& frame) {
    const std::string text(frame.begin(), frame.end());
    info("%s Receiving datagram from HESAEVO-CENTRAL using HESAEVO protocol '%s' - len %d - ibuffer_serial [ isstart ] "
         "%X - ibuffer_serial[ isstart + 1 ] %X ",
         head.c_str(), shown(text).c_str(), static_cast<int>(frame.size()), static_cast<unsigned>(frame[0]),
         static_cast<unsigned>(frame[1]));
    char header = 0;
    char command = 0;
    std::string payloadlen;
    std::string payload;
    if (buildinfosfromhesaevodatagram(frame, header, command, payloadlen, payload) != 0) {
        error("%s error: cannot build infos for incoming datagram '%s', skip - waitedlen %d - payload len %d ",
              head.c_str(), shown(text).c_str(), static_cast<int>(frame.size()), static_cast<int>(frame.size()) - 3);
        return;
    }
    if (!hesaevo_ejectResponseToGateway(notify_endpoint, header, command, payloadlen, payload)) {
        error("%s write failed with error %s", head.c_str(), strerror(errno));
        buschild::fail();
    }
}

}  // namespace

bool hesaevo_ejectResponseToGateway(int notify_endpoint, char header, char command, std::string_view payloadlen,
                                    std::string_view payload) {
    std::string line = "RECDGRAM|";
    line += header;
    line += '|';
    if (command != '\0') line += command;
    line.append("|").append(payloadlen).append("|").append(payload);
    debug("HESAEVOModules->hesaevo_ejectResponseToGateway Decoded datagram '%s' from HESAEVO Central", line.c_str());
    info("HESAEVOModules->hesaevo_ejectResponseToGateway Decoded datagram '%s' from HESAEVO Central", line.c_str());
    line += '\n';
    return buschild::write_line(notify_endpoint, line);
}

void perform_module_hesaevolistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "HESAEVOModules->perform_module_hesaevolistener_serial";
    buschild::install_signals_ending_with_child(head, "HESAEVOListener_SERIAL");
    const int fd = open_line(head, gateway, O_RDONLY);
    logged_info("[hvrad] HESAEVOGateway Listener serial service loop started pid=%i", static_cast<int>(getpid()));
    hevocodec::Framer framer;
    buschild::read_link(
        head, kDeviceReadBytes, [fd](uint8_t* b, size_t n) { return read(fd, b, n); },
        [&](std::span<const uint8_t> got) {
            const size_t n = got.size();
            info("CUSTOM - %s Receiving datagram from HESAEVO-CENTRAL using HESAEVO protocol '%s'", head.c_str(),
                 shown(std::string(got.begin(), got.end())).c_str());
            const size_t held = framer.fill();
            const hevocodec::Framer::Fed fed = framer.feed(got);
            if (fed.overflow) {
                const int room = static_cast<int>(hevocodec::Framer::kBytes - held);
                error("%s buffer overflow reading the current datagram from hesaevo serial interface - (%d-%d)=%d<%d",
                      head.c_str(), static_cast<int>(hevocodec::Framer::kBytes), static_cast<int>(held), room,
                      static_cast<int>(n));
                buschild::fail();
            }
            for (const auto& frame : fed.frames) take_frame(notify_endpoint, head, frame);
        });
}

void perform_module_hesaevospeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "HESAEVOModules->perform_module_hesaevospeaker_serial";
    buschild::install_signals_ending_with_child(head, "HESAEVOSpeaker_SERIAL");
    const int fd = open_line(head, gateway, O_WRONLY);
    logged_info("[hvrad] HESAEVOGateway Speaker serial service loop started pid=%i", static_cast<int>(getpid()));
    info("[hvrad] HESAEVOGateway Speaker serial service loop started pid=%i", static_cast<int>(getpid()));
    static constexpr buschild::LineField kFields[] = {{"Request", true}, {"Header", true}, {"Command", true},
                                                      {"Payload", true}};
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const std::vector<std::string> f = buschild::take_fields(head, line, kFields);
        const char header = f[1][0];
        const char command = f[2][0];
        const std::string& payload = f[3];
        // An area command's payload ends with the user code: left out of the trace.
        const std::string traced = hevocodec::carries_user_code(header) ? std::string() : payload;
        info("%s Sending datagram to HESAEVO: Header->'%c', Command->'%c', Payload->%s, Payload LEN ->%d", head.c_str(),
             header, command, traced.c_str(), static_cast<int>(payload.size()));
        int length = 0;
        std::string datagram;
        if (buildhesaevodatagram(header, command, payload, length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for command '%c', continuing on the next request",
                  head.c_str(), command);
            return;
        }
        if (!buschild::write_line(fd, datagram)) {
            error("%s write failed with error '%s'", head.c_str(), strerror(errno));
            buschild::fail();
        }
    });
}
