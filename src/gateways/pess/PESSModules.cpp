// The PESS link children (see PESSModules.h).
#include "PESSModules.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "PESSutil.h"
#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "whole_number.h"

namespace {

constexpr size_t kLinkReadBytes = 1500;
constexpr size_t kPipeReadBytes = 4096;
// 38400 8N1, no flow control, raw both ways.
constexpr SerialLineRecord kPanelLine{.speed = B38400};

[[noreturn]] void end(int status) { prockit::end_process(status); }

void close_link(UniqueFd& link) {
    if (link) shutdown(link.get(), SHUT_RDWR);
    link.reset();
}

const char* serial_device(const gwskel::Section& gateway, bool speaker) {
    const char* device = get_pessproperty_byname(kPessSerialPortProperty, gateway);
    if (device != nullptr) return device;
    if (speaker)
        warning("PESSModules->perform_module_pessspeaker_serial: No serial_device property defined for this gateway: "
                "using default '%s'",
                kPessDefaultSerialPort);
    else
        warning("No serial_device property defined for this gateway: using default '%s'", kPessDefaultSerialPort);
    return kPessDefaultSerialPort;
}

std::string link_line(const char* tag) { return pess_buildpipeline(tag, -1, 4, "NO-VALUE"); }

// The link line COMMOK or COMMERROR; a pipe that refuses it ends the child.
void tell_link(int pipe, const std::string& head, const char* tag, UniqueFd* link = nullptr) {
    if (buschild::write_line(pipe, link_line(tag))) return;
    error("%s write failed with error %s", head.c_str(), strerror(errno));
    if (link != nullptr) close_link(*link);
    end(1);
}

std::string text_of(std::string_view view) { return std::string(view); }

// A pipe read that failed or found the end (the gateway is gone) ends the speaker.
size_t read_pipe(int pipe, char (&bytes)[kPipeReadBytes], const std::string& head, UniqueFd& link) {
    for (;;) {
        const ssize_t n = read(pipe, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) return static_cast<size_t>(n);
        error("%s read failed with error '%s'", head.c_str(),
              n < 0 ? strerror(errno) : "end of the pipe: the gateway has closed it");
        close_link(link);
        end(1);
    }
}

}  // namespace

std::string pess_buildpipeline(std::string_view tag, int32_t messageid, int payloadlength, std::string_view payload) {
    return pess::pipe_line(tag, messageid, payloadlength, payload);
}

// ---- Frames from the panel ---------------------------------------------------------------------

int pesslistener_internal(int pipe, UniqueFd& link, std::span<const uint8_t> bytes, pess::Reassembly& buffer) {
    buffer.append(bytes);
    while (const auto doubled = buffer.next_frame()) {
        const std::vector<uint8_t> frame = pess::unescape(*doubled);
        t_pesscommand message;
        if (buildinfosfrompessdatagram(static_cast<int>(frame.size()), frame.data(), &message) != 0) {
            error("PESSModules->pesslistener_internal error: cannot build infos for incoming datagram, skip");
            continue;
        }
        const std::string line =
            pess_buildpipeline("RECDGRAM", message.MessageId, message.PayloadLength, message.Payload);
        if (!buschild::write_line(pipe, line)) {
            const int e = errno;
            error("PESSModules->pesslistener_internal write failed with error %s", strerror(e));
            close_link(link);
            errno = e;
            return -1;
        }
    }
    return 0;
}

void perform_module_pesslistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "PESSModules->perform_module_pesslistener_serial";
    buschild::install_signals_ending_with_child(head, "PESSListener_SERIAL");
    pess::Reassembly buffer;
    logged_info("[hvrad] PESSGateway listener serial service loop started pid=%i", getpid());
    buschild::ReopenedSerialPort port(serial_device(gateway, false), "listener", kPanelLine, head, {.trying = debug});
    const buschild::RestoringListener listener{
        .head = head,
        .read_bytes = kLinkReadBytes,
        .ok_line = link_line("COMMOK"),
        .error_line = link_line("COMMERROR"),
        .restore_names_cause = true,
        .take = [&](std::span<const uint8_t> bytes) {
            const size_t count = bytes.size();
            if (!buffer.fits(count)) {
                const int held = static_cast<int>(buffer.held());
                const int room = static_cast<int>(pess::kReassemblyBytes) - held;
                error("%s buffer overflow reading the current datagram from pess ethernet interface - (%d-%d)=%d<%d",
                      head.c_str(), static_cast<int>(pess::kReassemblyBytes), held, room, static_cast<int>(count));
                buffer.clear();
                return buschild::Took::Overflowed;
            }
            return pesslistener_internal(notify_endpoint, port.fd, bytes, buffer) < 0 ? buschild::Took::Failed
                                                                                      : buschild::Took::Kept;
        }};
    buschild::listen_restoring(notify_endpoint, port, listener);
}

void perform_module_pesslistener_ethernet(int notify_endpoint, gwskel::Section, int link_fd) {
    const std::string head = "PESSModules->perform_module_pesslistener_ethernet";
    buschild::install_signals_ending_with_child(head, "PESSListener_ethernet");
    UniqueFd link(link_fd);
    pess::Reassembly buffer;
    logged_info("[hvrad] PESSGateway listener ethernet service loop started pid=%i", getpid());
    if (link) tell_link(notify_endpoint, head, "COMMOK", &link);
    const auto close_and_end = [&link] {
        close_link(link);
        end(1);
    };
    const buschild::LinkEnds ends{.shutdown_is_error = true, .closed = close_and_end, .failing = close_and_end};
    const auto receive = [&link](uint8_t* b, size_t n) { return recv(link.get(), b, n, 0); };
    buschild::read_link(head, kLinkReadBytes, receive, [&](std::span<const uint8_t> bytes) {
        if (!buffer.fits(bytes.size())) {
            const int held = static_cast<int>(buffer.held());
            error("%s buffer overflow reading the current datagram from pess ethernet interface - (%d-%d)=%d<%d",
                  head.c_str(), static_cast<int>(pess::kReassemblyBytes), held,
                  static_cast<int>(pess::kReassemblyBytes) - held, static_cast<int>(bytes.size()));
        } else if (pesslistener_internal(notify_endpoint, link, bytes, buffer) == 0) {
            return;
        }
        close_and_end();
    }, ends);
}

// ---- Frames to the panel ---------------------------------------------------------------------------

namespace {

// The fields of a command line, or none after the line naming the one missing.
struct CommandLine {
    uint8_t id;
    uint16_t length;
    std::string_view payload;
};

std::optional<CommandLine> command_fields(std::string_view line) {
    static constexpr const char* kNames[] = {"Tag", "MessageID", "PayloadLen", "Payload"};
    std::string_view fields[4];
    std::string_view rest = line;
    for (size_t i = 0; i < 3; ++i) {
        const size_t bar = rest.find('|');
        const bool absent = bar == std::string_view::npos;
        if (absent || bar == 0) {
            error("PESSModules->pessspeaker_internal strtok failed parsing '%s' tag",
                  kNames[absent && !rest.empty() ? i + 1 : i]);
            return std::nullopt;
        }
        fields[i] = rest.substr(0, bar);
        rest.remove_prefix(bar + 1);
    }
    fields[3] = rest;
    const NumberRead id = whole_number(fields[1], NumberRule::StrtolLong, 16);
    const NumberRead length = whole_number(fields[2], NumberRule::Digits32);
    if (!id || id.value < 0 || id.value > 0xFF || !length || length.value < 0 || length.value > 0xFFFF) {
        error("PESSModules->pessspeaker_internal error: message id '%s' or payload length '%s' is not a number",
              text_of(fields[1]).c_str(), text_of(fields[2]).c_str());
        return std::nullopt;
    }
    return CommandLine{static_cast<uint8_t>(id.value), static_cast<uint16_t>(length.value), fields[3]};
}

}  // namespace

int pessspeaker_internal(UniqueFd& link, std::span<const char> bytes, PessSpeakerLines& lines) {
    const size_t room = lines.bytes.size();
    if (lines.write_index + bytes.size() > room && lines.read_index > 0) {
        std::memmove(lines.bytes.data(), lines.bytes.data() + lines.read_index, lines.write_index - lines.read_index);
        lines.write_index -= lines.read_index;
        lines.read_index = 0;
    }
    if (lines.write_index + bytes.size() > room) {
        error("PESSModules->pessspeaker_internal error: a line longer than the %d-byte buffer, dropping %d bytes",
              static_cast<int>(room), static_cast<int>(lines.write_index + bytes.size()));
        lines.read_index = lines.write_index = 0;
        return 0;
    }
    std::memcpy(lines.bytes.data() + lines.write_index, bytes.data(), bytes.size());
    lines.write_index += bytes.size();

    for (;;) {
        const char* begin = lines.bytes.data() + lines.read_index;
        const char* stop = lines.bytes.data() + lines.write_index;
        const char* newline = std::find(begin, stop, '\n');
        if (newline == stop) break;
        const std::string_view line(begin, static_cast<size_t>(newline - begin));
        const size_t next = lines.read_index + line.size() + 1;
        const std::string shown = pess::masked(pess::Shown::Line, line);
        debug("PESSModules->pessspeaker_internal: received command from Gateway: '%s'", shown.c_str());
        const auto command = command_fields(line);
        if (!command) {
            lines.read_index = next;
            continue;
        }
        verbose_info("[hvrad] Sending datagram to PESS: MessageID->'0x%02X', Payload->%s, Payload LEN ->%d",
                     command->id, pess::masked(pess::Shown::Payload, command->payload, command->id).c_str(),
                     command->length);
        t_pesscommand message;
        pesscommandstaticinit(message, -1, command->id, command->length, command->payload, -1);
        uint8_t frame[pess::kFrameBufferBytes];
        int frame_length = 0;
        if (buildpessdatagram(&message, frame_length, frame) != 0) {
            error("PESSModules->pessspeaker_internal error: cannot build the requested datagram for command '%s', "
                  "continuing on the next request",
                  shown.c_str());
            lines.read_index = next;
            continue;
        }
        const std::vector<uint8_t> wire = pessdatagram_escape({frame, static_cast<size_t>(frame_length)});
        if (!buschild::write_line(link.get(), std::string_view(reinterpret_cast<const char*>(wire.data()), wire.size()))) {
            const int e = errno;
            close_link(link);
            errno = e;
            return -1;  // the line stays first
        }
        const std::string hex = pess::masked(pess::Shown::Frame, pess::to_hex(wire));
        debug("PESSModules->pessspeaker_internal Sending datagram to PESS-CENTRAL using PESS protocol '%s'", hex.c_str());
        debug("PESSModules->pessspeaker_internal Sending datagram to PESS-CENTRAL using PESS protocol '%s' - "
              "datagramlen %d to endpoint <%d>",
              hex.c_str(), static_cast<int>(wire.size()), link.get());
        lines.read_index = next;
    }
    if (lines.read_index == lines.write_index) lines.read_index = lines.write_index = 0;
    return 0;
}

void perform_module_pessspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "PESSModules->perform_module_pessspeaker_serial";
    buschild::install_signals_ending_with_child(head, "PESSSpeaker_SERIAL");
    logged_info("[hvrad] PESSGateway speaker serial service loop started pid=%i", getpid());
    buschild::ReopenedSerialPort port(serial_device(gateway, true), "speaker", kPanelLine, head, {.trying = debug});
    PessSpeakerLines lines;
    // The line whose write failed stays first in the buffer and goes with the next read.
    const buschild::RestoringSpeaker speaker{
        .head = head,
        .write_head = "PESSModules->pessspeaker_internal",
        .end_text = "end of the pipe: the gateway has closed it",
        .speak = [&](std::span<const char> fresh) { return pessspeaker_internal(port.fd, fresh, lines) == 0; }};
    buschild::speak_restoring(notify_endpoint, port, speaker);
}

void perform_module_pessspeaker_ethernet(int notify_endpoint, gwskel::Section, int link_fd) {
    const std::string head = "PESSModules->perform_module_pessspeaker_ethernet";
    buschild::install_signals_ending_with_child(head, "PESSSpeaker_ethernet");
    UniqueFd link(link_fd);
    logged_info("[hvrad] PESSGateway speaker ethernet service loop started pid=%i", getpid());
    PessSpeakerLines lines;
    char bytes[kPipeReadBytes];
    for (;;) {
        const size_t n = read_pipe(notify_endpoint, bytes, head, link);
        if (pessspeaker_internal(link, {bytes, n}, lines) == 0) continue;
        error("PESSModules->pessspeaker_internal write failed with error '%s'", strerror(errno));
        end(1);
    }
}
