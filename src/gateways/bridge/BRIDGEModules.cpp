// The bridge children (see BRIDGEModules.h).
#include "BRIDGEModules.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "BRIDGEutil.h"
#include "bridge_codec.h"
#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "whole_number.h"

namespace bridge {

namespace {

// One number of the serial settings: absent, or not wholly a number, gives its line and the default.
int serial_number(const Family& family, const gwskel::Section& gateway, std::string_view suffix,
                  std::string_view name, int fallback) {
    const std::string head = text(family.upper) + "Modules->" + text(family.lower) + "modules_getserialinfo";
    const char* value = gwskel::property_byname(gateway, family.key(suffix));
    if (value == nullptr) {
        error("%s: No serial_%s property defined for this gateway: using default '%d'", head.c_str(),
              text(name).c_str(), fallback);
        return fallback;
    }
    // strtol's rule: an empty value is the number 0.
    const NumberRead n = whole_number(value, NumberRule::Strtol32);
    if (!n) {
        error("%s: Serial_%s property '%s' is not numeric: using default '%d'", head.c_str(), text(name).c_str(), value,
              fallback);
        return fallback;
    }
    return static_cast<int>(n.value);
}

int open_port(const std::string& head, const SerialInfo& info, int rw_flag) {
    return buschild::open_serial_line(head, info.device.c_str(), read_serial_line(info), rw_flag);
}

void started(const Family& family, const char* role, const char* link) {
    const std::string line = "[hvrad] " + text(family.upper) + "Gateway " + role + " " + link +
                             " service loop started pid=" + std::to_string(getpid());
    verbose_info("%s", line.c_str());
    logged_info("%s", line.c_str());
}

std::string child_name(const Family& family, const char* role, const char* link) {
    return text(family.upper) + role + "_" + link;
}

}  // namespace

SerialInfo serial_info(const Family& family, const gwskel::Section& gateway) {
    SerialInfo info;
    const std::string head = text(family.upper) + "Modules->" + text(family.lower) + "modules_getserialinfo";
    const char* device = gwskel::property_byname(gateway, family.key("SERIALDEVICE"));
    if (device == nullptr) {
        error("%s: No serial_device property defined for this gateway: using default '%s'", head.c_str(),
              family.default_device);
        info.device = family.default_device;
    } else {
        info.device = device;
    }
    info.baud = serial_number(family, gateway, "SERIAL_BAUDRATE", "baud", family.default_baud);
    info.databits = serial_number(family, gateway, "SERIAL_DATABITS", "databits", 8);
    info.stopbits = serial_number(family, gateway, "SERIAL_STOPBITS", "stopbits", 1);
    const char* parity = gwskel::property_byname(gateway, family.key("SERIAL_PARITY"));
    if (parity == nullptr) {
        error("%s: No serial_parity property defined for this gateway: using default '%d'", head.c_str(), 'N');
        info.parity = 'N';
    } else {
        info.parity = parity[0];
    }
    info.hwcontrol = serial_number(family, gateway, "SERIAL_HWCONTROL", "hwcontrol", 0);
    info.swcontrol = serial_number(family, gateway, "SERIAL_SWCONTROL", "swcontrol", 0);
    return info;
}

void relay_from_bus(const Family& family, int connection_handler, int notify_endpoint) {
    const std::string head = family.modules_head("listener");
    const auto read_connection = [connection_handler](uint8_t* b, size_t n) { return read(connection_handler, b, n); };
    // Reading again after the end of the link would return at once for ever:
    // the child ends, and the gateway opens the link anew before it starts another.
    const buschild::LinkEnds ends{.closed = buschild::fail};
    buschild::read_link(head, family.read_bytes, read_connection, [&](std::span<const uint8_t> bytes) {
        const std::string_view chunk(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // The line carries the chunk's hex at its end: the log lines show
        // that text rather than make it again.
        const std::string line = listener_line(chunk);
        const int hex_size = static_cast<int>(2 * chunk.size());
        const char* hex = line.data() + line.size() - 1 - static_cast<size_t>(hex_size);
        debug("%s Receiving datagram from bus '%.*s'", head.c_str(), hex_size, hex);
        info("%s Receiving datagram from bus '%.*s'", head.c_str(), hex_size, hex);
        if (!buschild::write_line(notify_endpoint, line)) {
            error("%s write failed with error %s", head.c_str(), strerror(errno));
            buschild::fail();
        }
        if (family.pause_after_line) prockit::short_pause(std::chrono::microseconds{5});
    }, ends);
}

void relay_to_bus(const Family& family, int connection_handler, int notify_endpoint) {
    const std::string head = family.modules_head("speaker");
    // A device that closed its link makes a write fail (logged, the next
    // line tried): the listener's end of the link restarts the section.
    signal(SIGPIPE, SIG_IGN);
    static constexpr buschild::LineField kFields[] = {{"Request", true}, {"DataLength", true}, {"Payload", true}};
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const std::vector<std::string> fields = buschild::take_fields(head, line, kFields);
        const std::string& payload = fields[2];
        // These bytes come from the bridge's clients: through the PESS
        // panels' bridge they carry the panel's PIN, so only their length is logged.
        if (family.verbose_send_line)
            verbose_info("[hvrad] Sending datagram to %s: Payload LEN ->%d", text(family.upper).c_str(),
                         static_cast<int>(payload.size()));
        else
            info("[hvrad] Sending datagram to %s: Payload LEN ->%d", text(family.upper).c_str(),
                 static_cast<int>(payload.size()));
        std::vector<uint8_t> datagram;
        if (build_datagram(family, payload, datagram) != 0) {
            error("%s build%sdatagram failed with payload '%s'", head.c_str(), text(family.lower).c_str(),
                  payload.c_str());
            return;
        }
        const std::string_view out(reinterpret_cast<const char*>(datagram.data()), datagram.size());
        if (!buschild::write_line(connection_handler, out)) {
            error("%s write failed with error '%s'", head.c_str(), strerror(errno));
            return;
        }
        if (family.bus_line) {
            debug("%s Sending datagram to BUS - datagramlen %d", head.c_str(), static_cast<int>(datagram.size()));
            info("%s Sending datagram to BUS - datagramlen %d", head.c_str(), static_cast<int>(datagram.size()));
        }
    });
}

void listener_serial(const Family& family, int notify_endpoint, const gwskel::Section& gateway) {
    const std::string head = family.modules_head("listener_serial");
    buschild::install_signals_ending_with_child(head, child_name(family, "Listener", "SERIAL"));
    const int port = open_port(head, serial_info(family, gateway), O_RDONLY);
    started(family, "listener", "serial");
    relay_from_bus(family, port, notify_endpoint);
}

void speaker_serial(const Family& family, int notify_endpoint, const gwskel::Section& gateway) {
    const std::string head = family.modules_head("speaker_serial");
    buschild::install_signals_ending_with_child(head, child_name(family, "Speaker", "SERIAL"));
    const int port = open_port(head, serial_info(family, gateway), O_WRONLY);
    started(family, "speaker", "serial");
    relay_to_bus(family, port, notify_endpoint);
}

void listener_ethernet(const Family& family, int notify_endpoint, int connection_handler) {
    const std::string head = family.modules_head("listener_ethernet");
    buschild::install_signals_ending_with_child(head, child_name(family, "Listener", "ethernet"));
    started(family, "listener", "ethernet");
    relay_from_bus(family, connection_handler, notify_endpoint);
}

void speaker_ethernet(const Family& family, int notify_endpoint, int connection_handler) {
    const std::string head = family.modules_head("speaker_ethernet");
    buschild::install_signals_ending_with_child(head, child_name(family, "Speaker", "ethernet"));
    started(family, "speaker", "ethernet");
    relay_to_bus(family, connection_handler, notify_endpoint);
}

void serial_info_into(const Family& family, const gwskel::Section& gateway, std::string& device, int& baud,
                      int& databits, int& stopbits, char& parity, int& hwcontrol, int& swcontrol) {
    const SerialInfo info = serial_info(family, gateway);
    device = info.device;
    baud = info.baud;
    databits = info.databits;
    stopbits = info.stopbits;
    parity = info.parity;
    hwcontrol = info.hwcontrol;
    swcontrol = info.swcontrol;
}

}  // namespace bridge

void bridgemodules_getserialinfo(const gwskel::Section& gateway, std::string& device, int& baud, int& databits,
                                 int& stopbits, char& parity, int& hwcontrol, int& swcontrol) {
    bridge::serial_info_into(bridge::kBridge, gateway, device, baud, databits, stopbits, parity, hwcontrol, swcontrol);
}

void perform_module_bridgelistener_serial(int notify_endpoint, gwskel::Section gateway) {
    bridge::listener_serial(bridge::kBridge, notify_endpoint, gateway);
}
void perform_module_bridgespeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    bridge::speaker_serial(bridge::kBridge, notify_endpoint, gateway);
}
void perform_module_bridgelistener_ethernet(int notify_endpoint, gwskel::Section /*gateway*/) {
    bridge::listener_ethernet(bridge::kBridge, notify_endpoint, gwskel::running().link());
}
void perform_module_bridgespeaker_ethernet(int notify_endpoint, gwskel::Section /*gateway*/) {
    bridge::speaker_ethernet(bridge::kBridge, notify_endpoint, gwskel::running().link());
}
