// The Vivaldi serial children (see VIVALDIModules.h).
#include "VIVALDIModules.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "serial.h"

namespace {

// Runs the two child processes at either end of the serial conversation and logs what passes
// through them. In the listener, bytes read from the device go into a FrameReader, and
// vivaldi_listener_lines turns the answers it yields into log lines and into text lines for the
// gateway's pipe. The reader lives as long as the listener, so an answer split over two reads is
// completed by the later one. The speaker goes the other way: a text line from the pipe becomes a
// frame through buildvivaldidatagram and is written to the device. Both open the device before
// they enter their loop.
constexpr const char* kListenerHead = "VIVALDIModules->perform_module_vivaldilistener_default";
constexpr const char* kSpeakerHead = "VIVALDIModules->perform_module_vivaldispeaker_default";
constexpr size_t kDeviceReadBytes = 1024;

// The section's device, opened and set up for the central's line; exits with
// status 1 after its line when either fails.
int open_device(const t_vivaldigateway& gateway, const char* head, int rw_flag) {
    return buschild::open_serial_line(
        head, buschild::device_or_default(get_vivaldiproperty_byname(kVivaldiSerialDevice, gateway),
                                          kVivaldiDefaultDevice),
        SerialLineRecord{.speed = B38400}, rw_flag);
}

// The names of an answer in the listener's lines, by its command byte.
struct AnswerNames {
    const char* response;  // "RC20 write response"
    const char* accepted;  // "(write response)"
};
// The mono flag matters just for the default case, which stands for the status answer 0x89. That
// case must also yield something for other bytes, because vivaldi_listener_lines looks the names
// up before it knows the kind of answer: an Overflow arrives here with command 0.
AnswerNames names_of(uint8_t command, bool mono) {
    switch (command) {
        case 0x81: return {"RC20 write response", "(write response)"};
        case 0x82: return {"RC20 read response", "(read RC20 response)"};
        // The trailing blank shows in the checksum error line, while log_bad_length strips it.
        case 0x83: return {"RC20 play scene response ", "(play scene response)"};
        case 0x84: return {"RC20 record ircode response", "(record ircode response)"};
        case 0x85: return {"RC20 play ircode response", "(play ircode response)"};
        default:
            return mono ? AnswerNames{"RC20 read response for mono central", "(mono central status response)"}
                        : AnswerNames{"RC20 read response for stereo central", "(stereo central status response)"};
    }
}

// For a bad length, got holds byte 2 of the frame (the high length byte) and want holds byte 3
// (the low one), not a received and an expected value.
void log_bad_length(const vivaldi::Answer& a) {
    if (a.command == 0x89) {
        // The high byte is judged first; the low one is reported when the high one is 0. Bytes 0
        // and 12, for example, give the second message with lenl 12.
        if (a.got != 0)
            error("%s error: incoming datagram RC20 status response lenh %d differs from needed one 0, ignore the "
                  "incoming notification...",
                  kListenerHead, a.got);
        else
            error("%s error: incoming datagram RC20 status response lenl %d differs from needed one (16 or 40), ignore "
                  "the incoming notification...",
                  kListenerHead, a.want);
        return;
    }
    const bool read = a.command == 0x82;
    // A std::string copy is needed here, since the blanks at its end are cut off and the names are
    // constant literals.
    std::string response = names_of(a.command, false).response;
    while (!response.empty() && response.back() == ' ') response.pop_back();
    // The last number is the payload length wanted: 17 for a read answer, 1 for the other commands
    // that get this far.
    error("%s error: incoming datagram %s lenh %d differs from needed one 0 and lenl %d differs from needed one %d "
          "too, ignore the incoming notification...",
          kListenerHead, response.c_str(), a.got, a.want, read ? 17 : 1);
}

}  // namespace

// In the switch below, continue means the answer is dealt with, while break leads to the two
// closing error lines about the dropped buffer. A new kind has to choose between them.
std::vector<std::string> vivaldi_listener_lines(vivaldi::FrameReader& reader, std::span<const uint8_t> bytes) {
    using Kind = vivaldi::Answer::Kind;
    std::vector<std::string> lines;
    // The reader has already consumed or dropped the bytes when this returns, so the loop works on
    // copies and its logging has no effect on the buffer.
    const std::vector<vivaldi::Answer> answers = reader.feed(bytes);
    for (const vivaldi::Answer& a : answers) {
        // Command bytes from 0x81 up have no entry in frame_length, so hex_of prints such an
        // answer whole. For TooShort the frame is empty, and so is this text.
        const std::string hex = vivaldi::hex_of(a.frame, a.frame.size());
        const AnswerNames names = names_of(a.command, a.mono);
        switch (a.kind) {
            case Kind::TooShort:
                if (a.command == 0x82 || (a.command == 0x89 && !a.mono))
                    warning("There are not enought bytes in incoming buffer for RC20 read, skip evaluation onto next "
                            "incoming datagram");
                else
                    warning("There are not enought bytes in incoming buffer for RC20 write, skip evaluation onto next "
                            "incoming datagram");
                // The incomplete bytes stay in the reader and are examined again, from their first
                // byte, with the next read.
                continue;
            case Kind::Unsupported:
                error("Unsupported incoming datagram command %d, restore initial buffer conditions", a.command);
                continue;
            case Kind::Overflow:
                // The text shows what was held before this read; the new bytes that did not fit
                // are dropped too and are not part of it.
                error("%s: buffer contains '%s' and the bytes read would pass its %zu bytes, restore interface buffer "
                      "initial condition",
                      kListenerHead, hex.c_str(), vivaldi::kReceiveBytes);
                continue;
            case Kind::BadLength:
                log_bad_length(a);
                break;
            case Kind::BadChecksum:
                error("%s error: incoming datagram %s checksum %d differs from calculated one %d, ignore the incoming "
                      "notification...",
                      kListenerHead, names.response, a.got, a.want);
                break;
            case Kind::OutOfRange:
                debug("%s Receiving datagram from GIOVE-CENTRAL using VIVALDI protocol '%s' %s", kListenerHead,
                      hex.c_str(), names.accepted);
                // This text must stay equal to the one FrameReader::feed stores in the field,
                // otherwise a bad RC20 number is logged with the general range message. That
                // message gives 0 as the lower bound, which would be wrong here because the
                // numbers start at 1.
                if (a.field == "RC20 command number")
                    error("%s: datagram received but RC20 command number control fails: ignore it", kListenerHead);
                else
                    error("%s: datagram received but RC20 %.*s control fails: ignore it because %d is not in range "
                          "(%d,%d)",
                          kListenerHead, static_cast<int>(a.field.size()), a.field.data(), a.value, 0, a.top);
                break;
            case Kind::Done:
            case Kind::Recorded: {
                debug("%s Receiving datagram from GIOVE-CENTRAL using VIVALDI protocol '%s' %s", kListenerHead,
                      hex.c_str(), names.accepted);
                // Done and Recorded share their log lines, but a Recorded answer alone has
                // something for the gateway: the code number.
                if (a.kind == Kind::Recorded) {
                    // The line ends in a newline that the pipe needs and the log does not, hence
                    // size() - 1 in the log calls.
                    const std::string line = vivaldi::record_line(a.number);
                    debug("%s Decoded datagram from VIVALDI '%.*s'", kListenerHead,
                          static_cast<int>(line.size() - 1), line.c_str());
                    info("%s Decoded datagram from VIVALDI '%.*s'", kListenerHead, static_cast<int>(line.size() - 1),
                         line.c_str());
                    lines.push_back(line);
                }
                std::string tail = names.accepted;
                debug("%s Decoded datagram from VIVALDI %s", kListenerHead, tail.c_str());
                continue;
            }
            case Kind::Values: {
                debug("%s Receiving datagram from GIOVE-CENTRAL using VIVALDI protocol '%s' %s", kListenerHead,
                      hex.c_str(), names.accepted);
                const std::string line = vivaldi::read_line(a.values);
                debug("%s Decoded datagram from VIVALDI '%.*s'", kListenerHead, static_cast<int>(line.size() - 1),
                      line.c_str());
                lines.push_back(line);
                continue;
            }
            case Kind::Status: {
                debug("%s Receiving datagram from GIOVE-CENTRAL using VIVALDI protocol '%s' %s", kListenerHead,
                      hex.c_str(), names.accepted);
                const char* system = a.mono ? "MONO" : "STEREO";
                const char* central = a.mono ? "mono" : "stereo";
                const int count = a.mono ? 40 : 16;
                // Walks two ascending lists at once: the numbers 1 to count, and the changed ones
                // that feed collected in frame order. With changed = {3, 7}, next stays 0 until
                // rc20 is 3, then 1 until rc20 is 7. Were changed not ascending, entries would be
                // passed over.
                size_t next = 0;
                for (int rc20 = 1; rc20 <= count; ++rc20) {
                    if (next < a.changed.size() && a.changed[next] == rc20) {
                        ++next;
                        const std::string line = vivaldi::status_line(rc20);
                        debug("%s Decoded datagram from VIVALDI '%.*s' (%s)", kListenerHead,
                              static_cast<int>(line.size() - 1), line.c_str(), system);
                        lines.push_back(line);
                    } else {
                        debug("%s no status change for RC20 command %d for %s central", kListenerHead, rc20, central);
                    }
                }
                if (a.changed.empty())
                    verbose_info("No RC20 has changed status onto vivaldi multiroom sound %s system", system);
                continue;
            }
        }
        // A bad answer: everything held is dropped.
        error("%s error detected onto datagram, restore interface buffer initial condition", kListenerHead);
        // BadLength, BadChecksum and OutOfRange end up here. The text is the one bad answer,
        // although bytes held after it were dropped as well.
        error("%s: buffer contains '%s'", kListenerHead, hex.c_str());
    }
    // Lines from good answers that came before a bad one in the same read are still returned.
    return lines;
}

// The reader is declared outside the callback so that a partial answer survives from one read to
// the next. With 22 bytes to come and 10 read, the first call yields no line and the second
// completes the answer.
void perform_module_vivaldilistener_default(int notify_endpoint, t_vivaldigateway gateway) {
    buschild::install_signals_ending_with_child(kListenerHead, "VIVALDIListener_DEFAULT");
    const int device = open_device(gateway, kListenerHead, O_RDONLY);
    vivaldi::FrameReader reader;
    const auto read_device = [device](uint8_t* b, size_t n) { return read(device, b, n); };
    const buschild::LinkEnds ends = buschild::serial_line_ends(device, false);
    buschild::read_link(kListenerHead, kDeviceReadBytes, read_device, [&](std::span<const uint8_t> part) {
        debug("%s Receiving datagram portion from GIOVE-CENTRAL using VIVALDI protocol '%s'", kListenerHead,
              vivaldi::hex_of(part, part.size()).c_str());
        for (const std::string& line : vivaldi_listener_lines(reader, part)) {
            // A failed write to the gateway ends the child rather than dropping the line, and the
            // remaining lines of this read go with it.
            if (!buschild::write_line(notify_endpoint, line)) {
                error("%s write failed with error %s", kListenerHead, strerror(errno));
                prockit::end_process(1);
            }
        }
        debug("%s incoming datagram managed loop for the next one", kListenerHead);
    }, ends);
}

// A request that cannot be understood is logged and skipped, and the child goes on serving; a
// failed write to the device ends it.
void perform_module_vivaldispeaker_default(int notify_endpoint, t_vivaldigateway gateway) {
    buschild::install_signals_ending_with_child(kSpeakerHead, "VIVALDISpeaker_DEFAULT");
    const int device = open_device(gateway, kSpeakerHead, O_WRONLY);
    buschild::serve_lines(notify_endpoint, kSpeakerHead, [&](const std::string& line) {
        const size_t bar = line.find('|');
        // Without a bar, find gives npos and the word is the whole line. A bare "SETRAWVALUE"
        // therefore passes the word check and is refused by the payload check below.
        const std::string word = line.substr(0, bar);
        if (word != "SETRAWVALUE") {
            error("%s error: unsupported request '%s'", kSpeakerHead, word.c_str());
            return;
        }
        if (bar == std::string::npos || bar + 1 == line.size()) {
            error("%s strsep failed parsing 'Payload' tag", kSpeakerHead);
            return;
        }
        const std::string hex = line.substr(bar + 1);
        debug("%s Sending datagram to VIVALDI MultiRoom sound system '%s'", kSpeakerHead, hex.c_str());
        vivaldi::Frame vivaldibuffer{};
        size_t vivaldibufferlen = 0;
        // The error line has been written by buildvivaldidatagram by then, so nothing more is
        // logged.
        if (buildvivaldidatagram(hex, vivaldibufferlen, vivaldibuffer) != 0) return;
        // Sends just the bytes the command calls for: 24 for a set, 6 for the others, leaving the
        // other 18 bytes of the array unsent. A short write counts as a failure too, since part of
        // a frame is of no use to the central.
        if (write(device, vivaldibuffer.data(), vivaldibufferlen) != static_cast<ssize_t>(vivaldibufferlen)) {
            error("%s error: write failed while sending on device '%d'", kSpeakerHead, device);
            close_serial_port(device);
            prockit::end_process(1);
        }
    });
}
