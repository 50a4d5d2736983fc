// The LINTRONIC serial children (see LINTRONICModules.h).
#include "LINTRONICModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "LINTRONICutil.h"
#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"

namespace {

// Runs the two child processes of a section, one for each direction of its serial line. The
// listener passes device bytes through a FrameReader and writes the code of each finished frame to
// the gateway's pipe. The speaker reads command lines from its pipe, turns them into frames and
// writes those to the device. Each child opens the device for itself, in its own direction, and a
// failed write or an unreadable command ends the process with status 1.
constexpr size_t kDeviceReadBytes = 1024;

// The section's device, opened and set up for the units' line; exits with
// status 1 after its line when either fails.
int open_device(const gwskel::Section& gateway, const std::string& head, int rw_flag) {
    // 19200 8N1 with hardware flow control.
    return buschild::open_serial_line(
        head, buschild::device_or_default(get_lintronicproperty_byname(kLintronicSerialDevice, gateway),
                                          kLintronicDefaultDevice),
        SerialLineRecord{.speed = B19200, .hardware_flow = true}, rw_flag);
}

}  // namespace

// Signals are set up before the device is opened. After that read_link drives the work, calling
// the lambda with the bytes of a read.
void perform_module_lintroniclistener_default(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "LINTRONICModules->perform_module_lintroniclistener_default";
    buschild::install_signals_ending_with_child(head, "LINTRONICListener_DEFAULT");
    const int device = open_device(gateway, head, O_RDONLY);
    // The reader outlives the single read because a frame may arrive in pieces: "<12" and then
    // "34>" give the one frame "<1234>".
    lintronic::FrameReader reader;
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    const buschild::LinkEnds ends = buschild::serial_line_ends(device, true);
    buschild::read_link(head, kDeviceReadBytes, read_device, [&](std::span<const uint8_t> bytes) {
        const lintronic::FrameReader::Fed fed = reader.feed(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // Dropped characters are only logged; frames finished in the same read are still reported
        // below.
        if (fed.dropped > 0)
            error("%s error: %zu characters without the end of a frame, dropping them", head.c_str(), fed.dropped);
        for (const std::string& frame : fed.frames) {
            debug("%s Receiving datagram from LINTRONIC device '%s'", head.c_str(), frame.c_str());
            const std::string code = lintronic::code_of(frame);
            // The frame "<12345>" goes out as "RECDGRAM|12345" and a line feed. If the pipe cannot
            // be written, the child has nobody to report to and ends.
            if (!buschild::write_line(notify_endpoint, "RECDGRAM|" + code + "\n")) {
                error("%s write failed with error %s", head.c_str(), strerror(errno));
                prockit::end_process(1);
            }
            debug("%s: Decoded datagram from LINTRONIC IR Device '%s'", head.c_str(), code.c_str());
        }
    }, ends);
}

// Here notify_endpoint is the end that commands are read from, while the listener writes to its
// own.
void perform_module_lintronicspeaker_default(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "LINTRONICModules->perform_module_lintronicspeaker_default";
    buschild::install_signals_ending_with_child(head, "LINTRONICSpeaker_DEFAULT");
    const int device = open_device(gateway, head, O_WRONLY);
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const lintronic::CommandRead read = lintronic::read_command(line);
        // A line with a missing field ends the child before any byte of it reaches the device.
        if (read.fault != lintronic::CommandFault::None) {
            error("%s strtok failed parsing '%s' tag", head.c_str(), lintronic::field_name(read.fault));
            close_serial_port(device);
            prockit::end_process(1);
        }
        const lintronic::Command& c = read.command;
        verbose_info("[hvrad] Sending datagram to LINTRONIC: Device->'%s', Command->'%s', Payload->'%s'",
                     c.device.c_str(), c.command.c_str(), c.payload.c_str());
        const std::string frame = lintronic::build_frame(c.device, c.command, c.payload);
        debug("%s sending frame '%s'", head.c_str(), frame.c_str());
        // A short write counts as a failure too, since the units would get a frame without its
        // end. The cast to ssize_t lets the -1 of a failed write compare correctly.
        if (write(device, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) {
            error("%s error: write failed while sending on device '%d'", head.c_str(), device);
            close_serial_port(device);
            prockit::end_process(1);
        }
    });
}
