// The IBS serial children (see IBSModules.h).
#include "IBSModules.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"

namespace {

constexpr const char* kListenerHead = "IBSModules->perform_module_ibslistener_CAN_SERIAL";
constexpr const char* kSpeakerHead = "IBSModules->perform_module_ibsspeaker_CAN_SERIAL";
constexpr size_t kDeviceReadBytes = 1024;
constexpr std::chrono::milliseconds kFramePause{10};

// The section's adapter, opened and set up; ends the child after its line when either fails.
int open_adapter(const t_ibsgateway& gateway, const char* head, int rw_flag) {
    const char* device = get_ibsproperty_byname(kIbsSerialDevice, gateway);
    if (device == nullptr) {
        warning("No ibscambus_device_name property defined for this gateway: using default %s", kIbsDefaultDevice);
        device = kIbsDefaultDevice;
    }
    // 115200 8N1, no flow control, raw both ways.
    const int fd = buschild::open_serial(device, rw_flag, SerialLineRecord{.speed = B115200});
    if (fd == -1) {
        error("%s error: cannot connect to Serial Port '%s'", head, device);
        buschild::fail();
    }
    if (fd == -2) {
        error("%s error: cannot set up Serial Port '%s'", head, device);
        buschild::fail();
    }
    return fd;
}

}  // namespace

void perform_module_ibslistener_CAN_SERIAL(int notify_endpoint, t_ibsgateway gateway) {
    buschild::install_signals(kListenerHead, "IBSListener_CAN_SERIAL", "corruption");
    const int device = open_adapter(gateway, kListenerHead, O_RDONLY);
    ibs::ListenerBuffer buffer;
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    const buschild::LinkEnds ends{.failing = [device] { close_serial_port(device); }};
    buschild::read_link(kListenerHead, kDeviceReadBytes, read_device, [&](std::span<const uint8_t> read_bytes) {
        debug("%s Received datagram part '%s'", kListenerHead, ibs::convert_ibsdatagramtohexstring(read_bytes).c_str());
        if (!buffer.append(read_bytes)) {
            error("%s_serial buffer overflow reading the current datagram from ibs serial interface", kListenerHead);
            return;
        }
        bool taken = false;
        while (const auto frame = buffer.next()) {
            taken = true;
            debug("%s Received datagram '%s'", kListenerHead, ibs::convert_ibsdatagramtohexstring(*frame).c_str());
            ibs::Notes notes;
            const auto line = ibs::recdgram_line(*frame, buffer.held(), &notes);
            log_notes(notes);
            if (!line) continue;
            debug("%s Decoded datagram from IBS/CAN bus '%.*s'", kListenerHead, static_cast<int>(line->size() - 1),
                  line->c_str());
            if (!buschild::write_line(notify_endpoint, *line))
                error("%s write failed with error '%s'", kListenerHead, strerror(errno));
        }
        if (!taken && !buffer.held().empty())
            warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
    }, ends);
}

void perform_module_ibsspeaker_CAN_SERIAL(int notify_endpoint, t_ibsgateway gateway) {
    buschild::install_signals(kSpeakerHead, "IBSSpeaker_CAN_SERIAL", "problem");
    const int device = open_adapter(gateway, kSpeakerHead, O_WRONLY);
    static constexpr buschild::LineField kFields[] = {
        {"Request"}, {"Destination"}, {"RecordType"}, {"DataLength"}, {"Payload", true},
    };
    buschild::serve_lines(
        notify_endpoint, kSpeakerHead,
        [&](const std::string& line) {
            const std::vector<std::string> f = buschild::take_fields(kSpeakerHead, line, kFields);
            if (strcasecmp(f[0].c_str(), "SETVALUE") != 0) {
                error("%s unknown tag Request '%s' for building an ibs CAN datagram, continuing on the next request",
                      kSpeakerHead, f[0].c_str());
                return;
            }
            ibs::Notes notes;
            const auto frame = ibs::buildibscandatagram(f[1], f[2], f[3], f[4], &notes);
            log_notes(notes);
            if (!frame) {
                error("%s error building an ibs CAN datagram as requested, continuing on the next request",
                      kSpeakerHead);
                return;
            }
            debug("%s Sending datagram to IBS/CAN bus '%s'", kSpeakerHead,
                  ibs::convert_ibsdatagramtohexstring(*frame).c_str());
            if (write(device, frame->data(), frame->size()) != static_cast<ssize_t>(frame->size())) {
                error("%s write failed with error '%s'", kSpeakerHead, strerror(errno));
                close_serial_port(device);
                buschild::fail();
            }
            std::this_thread::sleep_for(kFramePause);
        },
        "Incoming request to send from IBSGateway");
}
