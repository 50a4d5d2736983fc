// The Elkron serial children (see ELKRONModules.h).
#include "ELKRONModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "bus_children.h"
#include "logging.h"
#include "serial.h"

namespace {

constexpr size_t kReadBytes = 1024;
constexpr const char* kDefaultDevice = "/dev/ttyS0";

std::span<const uint8_t> bytes_of(const uint8_t* frame, int length) {
    if (frame == nullptr || length <= 0) return {};
    return {frame, static_cast<size_t>(length)};
}

const char* polling_field(elkron::PollingFault fault) {
    switch (fault) {
        case elkron::PollingFault::Soh: return "SOH";
        case elkron::PollingFault::R: return "R";
        case elkron::PollingFault::Nbl: return "NBL";
        case elkron::PollingFault::Len: return "LEN";
        case elkron::PollingFault::Ext: return "EXT";
        case elkron::PollingFault::Chk: return "CHK";
        default: return "";
    }
}

int single_frame(const char* name, const uint8_t* frame, int length, uint8_t byte) {
    const int outcome = elkron::check_single(bytes_of(frame, length), byte);
    if (outcome == 1)
        warning("is_elkron%sframe frame length '%d' different from %s one '%d' (waited)", name, length, name, 1);
    else if (outcome == 2)
        warning("is_elkron%sframe frame filed SOH '%d' different from %s one '%d' (waited)", name, frame[0], name,
                byte);
    return outcome == 0 ? 1 : 0;
}

}  // namespace

uint8_t calculate_elkronframe_checksum(const uint8_t* frame, int length, bool framefrommaster) {
    return elkron::checksum(bytes_of(frame, length), framefrommaster);
}

int is_elkronpollingframe(const uint8_t* frame, int length) {
    const elkron::PollingCheck check = elkron::check_polling(bytes_of(frame, length));
    switch (check.fault) {
        case elkron::PollingFault::None: return 1;
        case elkron::PollingFault::Length:
            warning("is_elkronpollingframe frame length '%d' different from polling one '%d' (waited)", check.found,
                    check.waited);
            return 0;
        case elkron::PollingFault::Chk:
            warning("is_elkronpollingframe frame filed CHK '%d' different from polling one '%d' (calculated)",
                    check.found, check.waited);
            return 0;
        default:
            warning("is_elkronpollingframe frame filed %s '%d' different from polling one '%d' (waited)",
                    polling_field(check.fault), check.found, check.waited);
            return 0;
    }
}

int is_elkronackframe(const uint8_t* frame, int length) { return single_frame("ack", frame, length, elkron::kAck); }

int is_elkronnakframe(const uint8_t* frame, int length) { return single_frame("nak", frame, length, elkron::kNak); }

int is_elkrondisconnectframe(const uint8_t*, int) { return 0; }

int elkronqueue_enqueueelement(elkron::Queue* q, const uint8_t*, int, int, int) {
    return q == nullptr ? -1 : elkron::queue_full_test(*q);
}

int elkronqueue_dequeueelement(elkron::Queue* q, uint8_t* frame, int*, int, int) {
    if (q == nullptr || frame == nullptr) return -1;
    return elkron::queue_empty_test(*q);
}

void perform_module_elkronlistener_default(int /*notify_endpoint*/, gwskel::Section gateway) {
    const std::string head = "ELKRONModules->perform_module_elkronlistener_default";
    buschild::install_signals_ending_with_child(head, "ELKRONListener_DEFAULT");
    // 9600 8N2 with hardware flow control.
    const int port = buschild::open_serial_line(
        head, buschild::device_or_default(gwskel::property_byname(gateway, "HVRA_ELKRON_SERIALDEVICE"), kDefaultDevice),
        SerialLineRecord{.speed = B9600, .stopbits = 2, .hardware_flow = true}, O_RDWR);
    const auto read_port = [port](uint8_t* b, size_t n) { return read(port, b, n); };
    const buschild::LinkEnds ends = buschild::serial_line_ends(port, true);
    buschild::read_link(head, kReadBytes, read_port, [&](std::span<const uint8_t> bytes) {
        // Each read is one frame: a frame split over two reads is not recognised.
        const int length = static_cast<int>(bytes.size());
        if (is_elkronpollingframe(bytes.data(), length)) {
            info("Polling from master received");
            const auto answer = elkron::identification_answer();
            info("check %d", answer.back());
            if (write(port, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) {
                error("%s write failed for connect with error '%s'", head.c_str(), strerror(errno));
                close_serial_port(port);
                buschild::fail();
            }
        } else if (is_elkronackframe(bytes.data(), length)) {
            info("ACK");
        } else if (is_elkronnakframe(bytes.data(), length)) {
            info("NAK");
        } else {
            for (int i = 0; i < length; ++i) info("incoming dgram[%d]=%d", i, bytes[static_cast<size_t>(i)]);
        }
    }, ends);
}

void perform_module_elkronspeaker_default(int notify_endpoint, gwskel::Section /*gateway*/) {
    const std::string head = "ELKRONModules->perform_module_elkronspeaker_default";
    buschild::install_signals_ending_with_child(head, "ELKRONSpeaker_DEFAULT");
    static constexpr buschild::LineField kFields[] = {{"Device", true}, {"Command", true}, {"Payload", true}};
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const std::vector<std::string> f = buschild::take_fields(head, line, kFields);
        verbose_info("[hvrad] Sending datagram to ELKRON: Device->'%s', Command->'%s', Payload->'%s'", f[0].c_str(),
                     f[1].c_str(), f[2].c_str());
    });
}
