// The Tutondo serial children (see TUTONDOModules.h).
#include "TUTONDOModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bus_children.h"
#include "dbsettings_gateways.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"

namespace {

constexpr const char* kListenerHead = "TUTONDOModules->perform_module_tutondolistener_default";
constexpr const char* kSpeakerHead = "TUTONDOModules->perform_module_tutondospeaker_default";
constexpr size_t kDeviceReadBytes = 1024;

}  // namespace

std::string tutondo_listener_line(std::span<const uint8_t> frame, const std::string& encode) {
    const std::string hex = tutondo::hex_of(frame);
    debug("%s Received datagram '%s'", kListenerHead, hex.c_str());
    const std::optional<tutondo::Reply> reply = tutondo::decode_reply(frame);
    if (!reply) return "";
    const tutondo::Status status = tutondo::status_of(*reply, tutondo::encode_of(encode));
    if (status.unsupported) {
        debug("%s Decoded datagram from TUTONDO but command '%d' currently unsupported", kListenerHead, reply->command);
        return "";
    }
    if (status.unknown_encode) {
        error("%s error: encode type unknown %s", kListenerHead, encode.c_str());
        return "";
    }
    if (!status.refused.empty()) {
        error("%s incoming %.*s %d not in supported range [%d..%d]", kListenerHead,
              static_cast<int>(status.refused.size()), status.refused.data(), status.checked, status.low, status.high);
        return "";
    }
    std::string line = tutondo::listener_line(status.name, *reply);
    debug("%s Decoded datagram from TUTONDO '%.*s'", kListenerHead, static_cast<int>(line.size() - 1), line.c_str());
    return line;
}

void perform_module_tutondolistener_MRSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kListenerHead, "TUTONDOListener_DEFAULT");
    const int device = open_tutondo_serial_device(gateway, kListenerHead, O_RDONLY, 9600);
    tutondo::FrameReader reader;
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    buschild::read_link(kListenerHead, kDeviceReadBytes, read_device, [&](std::span<const uint8_t> part) {
        debug("%s Received datagram part '%s'", kListenerHead, tutondo::hex_of(part).c_str());
        const tutondo::FrameReader::Fed fed = reader.feed(part);
        if (fed.overflow) {
            error("%s buffer overflow reading the current datagram from tutondo serial interface", kListenerHead);
            return;
        }
        if (fed.frames.empty()) {
            warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
            return;
        }
        for (const std::vector<uint8_t>& frame : fed.frames) {
            const std::string line = tutondo_listener_line(frame, ghvra_tutondomuteencode_mrrd);
            if (line.empty()) continue;
            if (!buschild::write_line(notify_endpoint, line)) {
                error("%s write failed with error %s", kListenerHead, strerror(errno));
                prockit::end_process(1);
            }
        }
    });
}

void perform_module_tutondospeaker_MRSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kSpeakerHead, "TUTONDOSpeaker_DEFAULT");
    const int device = open_tutondo_serial_device(gateway, kSpeakerHead, O_WRONLY, 9600);
    buschild::serve_lines(notify_endpoint, kSpeakerHead, [&](const std::string& line) {
        const std::optional<std::vector<uint8_t>> out = tutondo_speaker_frame(line, kSpeakerHead);
        if (!out) return;
        if (write(device, out->data(), out->size()) != static_cast<ssize_t>(out->size())) {
            error("%s error: write failed while sending on device '%d'", kSpeakerHead, device);
            close_serial_port(device);
            prockit::end_process(1);
        }
    });
}
