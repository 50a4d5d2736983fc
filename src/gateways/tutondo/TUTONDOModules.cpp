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

// Holds the bodies of the two child processes on the serial line. The listener collects bytes into
// frames and turns each one into a text line for the gateway through tutondo_listener_line; the
// speaker goes the other way, from lines on its pipe to bytes on the device. Each opens the device
// for itself, and they share no state here.
constexpr const char* kListenerHead = "TUTONDOModules->perform_module_tutondolistener_default";
constexpr const char* kSpeakerHead = "TUTONDOModules->perform_module_tutondospeaker_default";

}  // namespace

std::string tutondo_listener_line(std::span<const uint8_t> frame, const std::string& encode) {
    const std::string hex = tutondo::hex_of(frame);
    debug("%s Received datagram '%s'", kListenerHead, hex.c_str());
    // Without a decoded reply the hex dump above is the one trace the frame leaves.
    const std::optional<tutondo::Reply> reply = tutondo::decode_reply(frame);
    if (!reply) return "";
    const tutondo::Status status = tutondo::status_of(*reply, tutondo::encode_of(encode));
    // A reply with an unsupported command is logged at debug level, while an unknown encode
    // setting or a value out of range below counts as an error.
    if (status.unsupported) {
        debug("%s Decoded datagram from TUTONDO but command '%d' currently unsupported", kListenerHead, reply->command);
        return "";
    }
    if (status.unknown_encode) {
        error("%s error: encode type unknown %s", kListenerHead, encode.c_str());
        return "";
    }
    // refused names the value that failed its range. It is printed with an explicit length, so it
    // need not end in a zero byte.
    if (!status.refused.empty()) {
        error("%s incoming %.*s %d not in supported range [%d..%d]", kListenerHead,
              static_cast<int>(status.refused.size()), status.refused.data(), status.checked, status.low, status.high);
        return "";
    }
    std::string line = tutondo::listener_line(status.name, *reply);
    // The log leaves out the line's last character; the returned line keeps it.
    debug("%s Decoded datagram from TUTONDO '%.*s'", kListenerHead, static_cast<int>(line.size() - 1), line.c_str());
    return line;
}

void perform_module_tutondolistener_MRSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kListenerHead, "TUTONDOListener_DEFAULT");
    tutondo::FrameReader reader;
    // An empty string from the callback stands for a frame with nothing to pass on. The encode
    // setting is looked up again for each frame.
    tutondo_serial_listen(notify_endpoint, gateway, kListenerHead, B9600, reader, [](std::span<const uint8_t> frame) {
        return tutondo_listener_line(frame, ghvra_tutondomuteencode_mrrd);
    });
}

void perform_module_tutondospeaker_MRSerial(int notify_endpoint, t_tutondogateway gateway) {
    buschild::install_signals_ending_with_child(kSpeakerHead, "TUTONDOSpeaker_DEFAULT");
    const int device = open_tutondo_serial_device(gateway, kSpeakerHead, O_WRONLY, B9600);
    buschild::serve_lines(notify_endpoint, kSpeakerHead, [&](const std::string& line) {
        const std::optional<std::vector<uint8_t>> out = tutondo_speaker_frame(line, kSpeakerHead);
        // A line that yields no frame is dropped and the child goes on with the next one.
        if (!out) return;
        // A short write counts as a failure too, since the rest of the frame is not sent again.
        // The size is cast to the signed type so that the comparison with -1 works.
        if (write(device, out->data(), out->size()) != static_cast<ssize_t>(out->size())) {
            error("%s error: write failed while sending on device '%d'", kSpeakerHead, device);
            close_serial_port(device);
            prockit::end_process(1);
        }
    });
}
