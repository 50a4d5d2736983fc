// The ECHOBUS serial children (see ECHOBUSModules.h).
#include "ECHOBUSModules.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "bus_children.h"
#include "echobus_codec.h"
#include "logging.h"
#include "process_kit.h"

namespace {

constexpr const char* kListenerHead = "ECHOBUSModules->perform_module_echobuslistener";
constexpr const char* kSpeakerHead = "ECHOBUSModules->perform_module_echobusspeaker";

int open_device(const gwskel::Section& gateway, int rw_flag) {
    const char* device = gwskel::property_byname(gateway, kEchobusSerialDevice);
    if (device == nullptr) {
        warning("No echobus_device_name property defined for this gateway: using default /dev/ttyS0");
        device = kEchobusDefaultDevice;
    }
    // 19200 8N1, no flow control, raw both ways; a device that cannot be opened or set up is one failure.
    const int fd = buschild::open_serial(device, rw_flag, SerialLineRecord{.speed = B19200});
    if (fd < 0) {
        if (rw_flag == O_RDONLY)
            error("%s error: cannot connect to Serial Port '%s'", kListenerHead, device);
        else
            error("%s error: cannot connect to Serial Port '%s'", kSpeakerHead, device);
        prockit::end_process(1);
    }
    return fd;
}

// The lines of one decoded datagram, written to the gateway.
void report(int notify_endpoint, const echobus::Decoded& decoded) {
    int handled = 0;
    for (int i = 0; i < decoded.slots_scanned && handled < decoded.count; ++i) {
        const echobus::Record& r = decoded.records[static_cast<size_t>(i)];
        if (r.PortNumber == echobus::kEmptySlot) continue;
        ++handled;
        if (r.DeviceType == 2) {
            error("%s error: device type unknown, continuing on the next incoming datagram", kListenerHead);
            return;
        }
        const auto lines = echobus::event_lines(r);
        if (!lines) {
            error("%s error: convert_echobuspayloadtohexstring failed for Device %d, Port %d, continuing on the next "
                  "incoming datagram",
                  kListenerHead, r.DeviceType, r.PortNumber);
            continue;
        }
        for (int n = 0; n < lines->lines; ++n) {
            const auto line = echobus::extract_payloadfrommultiple(lines->text, n);
            if (!line) {
                error("%s error: extract_payloadfrommultiple failed for token %d on payload '%s', continue with the "
                      "next token",
                      kListenerHead, n, lines->text.c_str());
                return;
            }
            const std::string out = echobus::listener_line(*line);
            debug("%s Decoded datagram from ECHBOUS '%s'", kListenerHead, line->c_str());
            if (!buschild::write_line(notify_endpoint, out)) {
                error("%s write failed with error %s", kListenerHead, strerror(errno));
                prockit::end_process(1);
            }
        }
    }
}

}  // namespace

void perform_module_echobuslistener_serial(int notify_endpoint, gwskel::Section gateway) {
    buschild::install_signals(kListenerHead, "ECHOBUSListener", "problem");
    const int device = open_device(gateway, O_RDONLY);
    echobus::ListenerBuffer buffer;
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    buschild::read_link(kListenerHead, echobus::kDatagramBytes, read_device, [&](std::span<const uint8_t> bytes) {
        const echobus::ListenerBuffer::Fed fed = buffer.feed(bytes);
        if (fed.overflow) {
            error("%s buffer overflow reading the current datagram from echobus", kListenerHead);
            prockit::end_process(1);
        }
        for (const echobus::Datagram& d : fed.datagrams) {
            const std::string hex = echobus::hex_of(d);
            debug("%s Received datagram '%s'", kListenerHead, hex.c_str());
            info("[hvrad] %s Received datagram '%s'", kListenerHead, hex.c_str());
            const echobus::Decoded decoded = echobus::decode_datagram(d);
            if (!decoded.name.empty()) {
                debug("Incoming datagram '%.*s'", static_cast<int>(decoded.name.size()), decoded.name.data());
            }
            report(notify_endpoint, decoded);
        }
        if (fed.short_tail > 0)
            warning("%s spurious datagram received with len (%d), ignore it and continue...", kListenerHead,
                    fed.short_tail);
    });
}

void perform_module_echobusspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    buschild::install_signals(kSpeakerHead, "ECHOBUSSpeaker", "problem");
    const int device = open_device(gateway, O_WRONLY);
    static constexpr buschild::LineField kFields[] = {{"Request", true},    {"DeviceType", true},
                                                      {"CardNumber", true}, {"CommandType", true},
                                                      {"PortNumber", true}, {"Value", true}};
    buschild::serve_lines(notify_endpoint, kSpeakerHead, [&](const std::string& line) {
        const std::vector<std::string> f = buschild::take_fields(kSpeakerHead, line, kFields);
        if (strcasecmp(f[0].c_str(), "SETVALUE") != 0) {
            error("%s unknown tag Request '%s' for building a datagram, continuing on the next request", kSpeakerHead,
                  f[0].c_str());
            return;
        }
        const echobus::Built built = echobus::build_datagram(f[1], f[2], f[3], f[4], f[5]);
        if (built.fault != echobus::BuildFault::None) {
            const std::string_view word = echobus::build_fault_word(built.fault);
            if (built.fault == echobus::BuildFault::DeviceType)
                error("ECHOBUSutil->buildechobusdatagram unsupported device type '%s', the datagram will not be "
                      "builded",
                      f[1].c_str());
            else if (built.fault == echobus::BuildFault::CommandType)
                error("ECHOBUSutil->buildechobusdatagram unsupported command type '%s', the datagram will not be "
                      "builded",
                      f[3].c_str());
            else {
                // The text that was refused: the zone rides on the port text and its mode on the card text.
                const bool on_card = built.fault == echobus::BuildFault::CardNumber ||
                                     built.fault == echobus::BuildFault::ZoneMode;
                const bool on_port = built.fault == echobus::BuildFault::PortNumber ||
                                     built.fault == echobus::BuildFault::ZoneNumber;
                const std::string& text = on_card ? f[2] : on_port ? f[4] : f[5];
                error("ECHOBUSutil->buildechobusdatagram error: invalid numeric argument for %.*s parameter '%s'",
                      static_cast<int>(word.size()), word.data(), text.c_str());
            }
            error("%s error: cannot build the requested datagram, continuing on the next request", kSpeakerHead);
            return;
        }
        const std::string hex = echobus::hex_of(built.bytes);
        debug("%s Sending datagram to ECHOBUS bus '%s'", kSpeakerHead, hex.c_str());
        info("[hvrad] %s Sending datagram to ECHOBUS bus '%s'", kSpeakerHead, hex.c_str());
        if (write(device, built.bytes.data(), built.bytes.size()) != static_cast<ssize_t>(built.bytes.size())) {
            error("%s write failed with error '%s'", kSpeakerHead, strerror(errno));
            prockit::end_process(1);
        }
        std::this_thread::sleep_for(kEchobusSpeakerPause);
    });
}
