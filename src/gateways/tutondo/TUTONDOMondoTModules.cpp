// The MondoT children (see TUTONDOMondoTModules.h).
#include "TUTONDOMondoTModules.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"
#include "sockets.h"
#include "whole_number.h"

namespace {

constexpr const char* kSerialListenerHead = "TUTONDOMondoTModules->perform_module_tutondolistener_MondoTSerial";
constexpr const char* kSerialSpeakerHead = "TUTONDOMondoTModules->perform_module_tutondospeaker_MondoTSerial";
constexpr const char* kNetListenerHead = "TUTONDOMondoTModules->perform_module_tutondolistener_MondoTNet";
constexpr const char* kNetSpeakerHead = "TUTONDOMondoTModules->perform_module_tutondospeaker_MondoTNet";
constexpr size_t kDatagramBytes = 65536;
constexpr int kSocketTries = 3;
constexpr std::chrono::microseconds kSocketPause{5000};
// Spaces the datagrams to the central.
constexpr std::chrono::microseconds kDatagramGap{500};

// Checks and classifies a decoded status; its line, or "" after the check's line.
std::string forward(const mondot::Status& status, mondot::Link form, const char* head) {
    const mondot::Class c = mondot::classify(status, form);
    if (!c.refused.empty()) {
        error("%s incoming %.*s %d not in supported range [%d..%d]", head, static_cast<int>(c.refused.size()),
              c.refused.data(), c.checked, c.low, c.high);
        return "";
    }
    if (c.name.empty()) {
        debug("%s Decoded datagram from TUTONDO but command '%d' currently unsupported", head, status.command);
        return "";
    }
    std::string line = mondot::listener_line(c.name, status);
    debug("%s Decoded datagram from TUTONDO '%.*s'", head, static_cast<int>(line.size() - 1), line.c_str());
    return line;
}

void write_to_gateway(int notify_endpoint, const std::string& line, const char* head) {
    if (line.empty() || buschild::write_line(notify_endpoint, line)) return;
    error("%s write failed with error %s", head, strerror(errno));
    prockit::end_process(1);
}

struct Central {
    std::string address;
    int port = kTutondoDefaultNetPort;
    sockaddr_in where{};
};

// The central's address and port from the section; ends the child on a bad one.
Central central_of(const t_tutondogateway& gateway, const char* head) {
    Central c;
    const char* address = get_tutondoproperty_byname(kTutondoNetAddress, gateway);
    if (address == nullptr) {
        warning("No net_address property defined for this gateway: using default '%s'", kTutondoDefaultNetAddress);
        address = kTutondoDefaultNetAddress;
    }
    c.address = address;
    const char* port = get_tutondoproperty_byname(kTutondoNetPort, gateway);
    if (port == nullptr) {
        warning("No net_port property defined for this gateway: using default %d", kTutondoDefaultNetPort);
    } else {
        const NumberRead n = whole_number(port, NumberRule::Strtol32);
        if (!n || n.value < 1024 || n.value > 65535) {
            error("%s error: invalid numeric argument for net_port '%s'", head, port);
            prockit::end_process(1);
        }
        c.port = static_cast<int>(n.value);
    }
    c.where.sin_family = AF_INET;
    c.where.sin_port = htons(static_cast<uint16_t>(c.port));
    if (inet_pton(AF_INET, c.address.c_str(), &c.where.sin_addr) != 1) {
        error("%s error: cannot connect to TUTONDO NET address '%s', port %d", head, c.address.c_str(), c.port);
        prockit::end_process(1);
    }
    return c;
}

// A UDP socket bound to `port` on every address, a few tries apart.
int open_socket(const Central& central, int port, const char* head) {
    int fd = -1;
    if (!buschild::open_with_tries([&] { return (fd = make_internetudpclient_socket(port)) >= 0; }, kSocketTries,
                                   kSocketPause)) {
        error("%s error: cannot connect to TUTONDO NET address '%s', port %d", head, central.address.c_str(),
              central.port);
        prockit::end_process(1);
    }
    return fd;
}

}  // namespace


std::string mondot_serial_listener_line(std::span<const uint8_t> frame) {
    const std::string hex = tutondo::hex_of(frame);
    debug("%s Received datagram '%s'", kSerialListenerHead, hex.c_str());
    const std::optional<mondot::Status> status = mondot::decode_serial(frame);
    if (!status) {
        warning("%s error: wrong message format for incoming datagram '%s'", kSerialListenerHead, hex.c_str());
        return "";
    }
    return forward(*status, mondot::Link::Serial, kSerialListenerHead);
}

std::string mondot_network_listener_line(const mondot::NetworkFramer::Framed& framed) {
    const std::string hex = tutondo::hex_of(framed.frame);
    if (framed.error_report) {
        error("%s Receiving ERROR datagram from TUTONDO-CENTRAL using MondoT-Net protocol '%s'", kNetListenerHead,
              hex.c_str());
        return "";
    }
    debug("%s Receiving datagram from TUTONDO-CENTRAL using MondoT-Net protocol '%s'", kNetListenerHead, hex.c_str());
    const mondot::Status status = mondot::decode_network(framed.frame);
    if (status.command != 50 && status.command != 62)
        debug("%s Receiving datagram CMD %d not for polling of zones nor super sources, the evaluation will be done "
              "soon",
              kNetListenerHead, status.command);
    return forward(status, mondot::Link::Network, kNetListenerHead);
}

void perform_module_tutondolistener_MondoTSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kSerialListenerHead, "TUTONDOListener_MondoTSERIAL");
    mondot::SerialReader reader;
    tutondo_serial_listen(notify_endpoint, gateway, kSerialListenerHead, B115200, reader, mondot_serial_listener_line);
}

void perform_module_tutondospeaker_MondoTSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kSerialSpeakerHead, "TUTONDOSpeaker_MondoTSERIAL");
    const int device = open_tutondo_serial_device(gateway, kSerialSpeakerHead, O_WRONLY, B115200);
    buschild::serve_lines(notify_endpoint, kSerialSpeakerHead, [&](const std::string& line) {
        const std::optional<std::vector<uint8_t>> out = tutondo_speaker_frame(line, kSerialSpeakerHead);
        if (!out) return;
        if (write(device, out->data(), out->size()) != static_cast<ssize_t>(out->size())) {
            error("%s error: write failed while sending on device '%d'", kSerialSpeakerHead, device);
            close_serial_port(device);
            prockit::end_process(1);
        }
    });
}

void perform_module_tutondolistener_MondoTNet(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kNetListenerHead, "TUTONDOListener_MondoT");
    const Central central = central_of(gateway, kNetListenerHead);
    // The central sends its statuses to this port of the box, whatever port
    // the commands came from.
    const int sock = open_socket(central, central.port, kNetListenerHead);
    mondot::NetworkFramer framer;
    std::vector<uint8_t> datagram(kDatagramBytes);
    for (;;) {
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        const ssize_t n =
            recvfrom(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &from_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error("%s read with error %s", kNetListenerHead, strerror(errno));
            prockit::end_process(1);
        }
        if (from.sin_family != AF_INET || from.sin_addr.s_addr != central.where.sin_addr.s_addr) continue;
        const mondot::NetworkFramer::Fed fed = framer.feed({datagram.data(), static_cast<size_t>(n)});
        if (fed.overflow) {
            error("%s buffer overflow reading the current datagram from tutondo interface", kNetListenerHead);
            prockit::end_process(1);
        }
        for (const mondot::NetworkFramer::Framed& framed : fed.frames)
            write_to_gateway(notify_endpoint, mondot_network_listener_line(framed), kNetListenerHead);
    }
}

void perform_module_tutondospeaker_MondoTNet(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kNetSpeakerHead, "TUTONDOSpeaker_MondoTNet");
    const Central central = central_of(gateway, kNetSpeakerHead);
    const int sock = open_socket(central, 0, kNetSpeakerHead);
    buschild::serve_lines(notify_endpoint, kNetSpeakerHead, [&](const std::string& line) {
        const std::optional<std::vector<uint8_t>> out = tutondo_speaker_frame(line, kNetSpeakerHead);
        if (out && sendto(sock, out->data(), out->size(), 0, reinterpret_cast<const sockaddr*>(&central.where),
                          sizeof central.where) < 0) {
            error("%s error: send failed with error '%s'", kNetSpeakerHead, strerror(errno));
            prockit::end_process(1);
        }
        std::this_thread::sleep_for(kDatagramGap);
    });
}
