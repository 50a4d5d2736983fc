// The Tecnoalarm gateway's children (see TECNOUTModules.h).
#include "TECNOUTModules.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TECNOUTGatewayutil.h"
#include "TECNOUTutil.h"
#include "bus_children.h"
#include "logging.h"
#include "serial.h"
#include "tecnout_codec.h"
#include "unique_fd.h"

namespace {

// Gateway property looked up for the serial device. device_of puts its value, or the default
// below, in front of the port opening, so both serial children of a section work on the same
// device.
constexpr const char* kSerialDeviceProperty = "HVRA_TECNOUT_SERIALDEVICE";
constexpr const char* kDefaultDevice = "/dev/ttyS0";
// 38400 8E2, no flow control, raw both ways.
constexpr SerialLineRecord kPanelLine{.speed = B38400, .stopbits = 2, .parity = SerialParity::Even};
// Pause after each datagram handed to a send callback: 20 ms for the serial speaker, 50 ms for
// both network speakers. send_line sleeps for it, so it also bounds how fast queued gateway lines
// go out.
constexpr std::chrono::milliseconds kSerialPace{20};
constexpr std::chrono::milliseconds kNetworkPace{50};

// Status lines of the serial listener, given to listen_restoring as ok_line and error_line. They
// have five fields between bars, the same count as a RECDGRAM line, so a reader can split both
// kinds alike. The network listeners send neither.
const char* const kCommOk = "COMMOK|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";
const char* const kCommError = "COMMERROR|NO-VALUE|NO-VALUE|NO-VALUE|NO-VALUE\n";

std::string device_of(const gwskel::Section& gateway) {
    return buschild::device_or_default(get_tecnoutproperty_byname(kSerialDeviceProperty, gateway), kDefaultDevice);
}

void started(const char* what) {
    verbose_info("[hvrad] TECNOALARM %s service loop started pid=%i", what, static_cast<int>(getpid()));
    logged_info("[hvrad] TECNOALARM %s service loop started pid=%i", what, static_cast<int>(getpid()));
}

// Writes one finished line, its newline already included, to the gateway. A failed write ends the
// child, because a listener that cannot report has nothing left to do; the reason is logged first
// from errno.
void to_gateway(int notify_endpoint, const std::string& head, std::string_view line) {
    if (!buschild::write_line(notify_endpoint, line)) {
        error("%s write failed with error %s", head.c_str(), strerror(errno));
        buschild::fail();
    }
}

// A datagram's hex text without its three user-code bytes.
std::string printable(const std::vector<uint8_t>& datagram) {
    // Byte 0 is kept and bytes 1 to 3 are left out, so a 10-byte datagram prints 7 bytes and one
    // of 4 or fewer prints just its first. The datagram must hold at least one byte, since begin()
    // + 1 is formed without a test.
    std::vector<uint8_t> shown(datagram.begin(), datagram.begin() + 1);
    if (datagram.size() > 4) shown.insert(shown.end(), datagram.begin() + 4, datagram.end());
    return tecnout::to_hex(shown);
}

// Frames what a listener read and hands every good datagram to the gateway.
// `serial` picks the CRC line with its numbers (the network listeners' line has none).
void listen(int notify_endpoint, const std::string& head, bool serial, tecnout::Framer& framer,
            std::span<const uint8_t> bytes) {
    // One read can yield no event, one or several, because datagrams do not line up with reads.
    // The framer keeps an unfinished datagram between calls, so a child must pass the same framer
    // each time.
    std::vector<tecnout::Framer::Event> events;
    // A false result means the assembly buffer is full. The child ends here, before the events of
    // this feed are looked at.
    if (!framer.feed(bytes, events)) {
        error("%s buffer overflow reading the current datagram from tecnoalarm interface", head.c_str());
        buschild::fail();
    }
    using Kind = tecnout::Framer::Event::Kind;
    for (const tecnout::Framer::Event& e : events) {
        // A notice and not a failure: the part read so far stays in the framer, and the next read
        // continues it.
        if (e.kind == Kind::Incomplete) {
            warning("%s: incomplete datagram part received with len (%d), store it and continue...", head.c_str(),
                    e.held);
            continue;
        }
        if (e.kind == Kind::BadCrc) {
            if (serial)
                error("%s error: crc calculated %d differs from incoming one %d, discard the datagram", head.c_str(),
                      e.computed, e.incoming);
            else
                error("%s error: crc calculated differs from incoming one, discard the datagram", head.c_str());
            continue;
        }
        debug("%s Receiving datagram from TECNOALARM '%s'", head.c_str(), printable(e.bytes).c_str());
        std::string usercode, word, length, payload;
        // A non-zero result means the datagram framed correctly but is not a supported reply. The
        // builder has already logged why, so the loop goes on with the next event.
        if (buildinfosfromtecnoutdatagram(static_cast<int>(e.bytes.size()), e.bytes.data(), usercode, word, length,
                                          payload) != 0)
            continue;
        // Unlike the hex dump above, this line does carry the user code, as its second field. It
        // must not be copied into a log as it stands.
        to_gateway(notify_endpoint, head, "RECDGRAM|" + usercode + "|" + word + "|" + length + "|" + payload + "\n");
    }
}

// The speakers' common step: a line of the gateway built into a datagram and
// handed to `send`, then the pause that spaces datagrams to the panel; false
// when `send` found the port lost.
bool send_line(const std::string& head, std::chrono::milliseconds pace, const std::string& line,
               const std::function<bool(const std::vector<uint8_t>&)>& send) {
    // The line is split at its first two bars, and later bars stay in the payload. For
    // "1234|WORD|A|B", first is 4 and second is 9, giving command "WORD" and payload "A|B". With
    // no bar at all, second takes npos too, which avoids searching from npos + 1.
    const size_t first = line.find('|');
    const size_t second = first == std::string::npos ? first : line.find('|', first + 1);
    // A line lacking either bar ends the child, and the message names the first field that could
    // not be found: Command with no bar, Payload with just one.
    if (second == std::string::npos) {
        error("%s strtok failed parsing '%s' tag", head.c_str(), first == std::string::npos ? "Command" : "Payload");
        buschild::fail();
    }
    const std::string command = line.substr(first + 1, second - first - 1);
    const std::string payload = line.substr(second + 1);
    // The user code is replaced by a fixed text here, while the command and the payload are logged
    // as received.
    verbose_info("[hvrad] Sending datagram to TECNOUT: UserCode->Not-printed, Command->'%s', Payload->'%s'",
                 command.c_str(), payload.c_str());
    // The array has room for the largest datagram; length tells how much of it was filled, and
    // just that many bytes are copied out for sending.
    int length = 0;
    std::array<uint8_t, tecnout::kMaxDatagram> datagram{};
    if (buildtecnoutdatagram(line.substr(0, first), command, payload, length, datagram) != 0) {
        error("%s error: cannot build the requested datagram for command '%s', continuing on the next request",
              head.c_str(), command.c_str());
        // True, although nothing was sent: false would tell the serial speaker that its port is
        // lost. The pause is skipped as well, since the panel received nothing.
        return true;
    }
    const std::vector<uint8_t> bytes(datagram.begin(), datagram.begin() + length);
    debug("%s Sending datagram to TECNOALARM '%s'", head.c_str(), printable(bytes).c_str());
    const bool sent = send(bytes);
    // The pause also follows a failed send, so the spacing does not depend on the outcome.
    std::this_thread::sleep_for(pace);
    return sent;
}

// The network speakers' life: every line of the gateway's pipe spoken.
[[noreturn]] void speak(int notify_endpoint, const std::string& head, std::chrono::milliseconds pace,
                        const std::function<void(const std::vector<uint8_t>&)>& send) {
    // No `received` line: the bytes of a read hold the user code.
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        // The wrapper returns true and send_line's own result is dropped, because the network
        // speakers have no port to restore. A failed network send is logged by send_network and
        // the next line is served.
        send_line(head, pace, line, [&](const std::vector<uint8_t>& datagram) {
            send(datagram);
            return true;
        });
    });
}

// The panel line of `role` ("listener", "speaker"), opened and set up as it
// is used; its opening's lines are this function's, under its head.
buschild::ReopenedSerialPort instance_communication_device(const gwskel::Section& gateway, const char* role) {
    // __func__ is this function's name, so messages about the opening carry the head
    // "TECNOUTModules->instance_communication_device" and not that of the child.
    return {device_of(gateway), role, kPanelLine, std::string("TECNOUTModules->") + __func__,
            buschild::kRestoredInPlace};
}

// Receives from a network link into the framer until the link fails or ends.
[[noreturn]] void listen_network(int notify_endpoint, const std::string& head, int link,
                                 TecnoutCipherStream* decipher) {
    // The framer lives outside the loop, so a datagram split over two reads is put together from
    // both. It starts empty with each new child.
    tecnout::Framer framer;
    uint8_t bytes[tecnout::Framer::kReadBytes];
    for (;;) {
        const ssize_t n = recv(link, bytes, sizeof bytes, 0);
        // A receive interrupted by a signal is tried again; without this a handled signal would
        // end the child as if the link had failed.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error("%s read with error %s", head.c_str(), strerror(errno));
            buschild::fail();
        }
        if (n == 0) {
            // The panel closed the connection: the gateway opens it again and
            // starts this section's children afresh on it.
            error("%s read with error %s", head.c_str(), "connection closed by the panel");
            buschild::fail();
        }
        std::span<const uint8_t> chunk(bytes, static_cast<size_t>(n));
        std::vector<uint8_t> plain;
        if (decipher != nullptr) {
            // The position goes in by value and comes back through the reference, while feedback
            // is changed in place. Each received byte must pass through here once and in order, or
            // later bytes would decipher wrongly. The plain vector is declared outside this branch
            // because chunk points into it until listen returns.
            plain = tecnoalarm_cryptographysystem_decrypt(*decipher->context, chunk, decipher->position,
                                                          decipher->position, decipher->feedback);
            chunk = plain;
        }
        listen(notify_endpoint, head, false, framer, chunk);
    }
}

// Sends one datagram in a single call. MSG_NOSIGNAL makes a closed connection come back as an
// error where SIGPIPE could end the process. A failed or short send is logged and not repeated.
void send_network(const std::string& head, int link, const std::vector<uint8_t>& bytes) {
    if (send(link, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        error("%s send writing request failed with error '%s'", head.c_str(), strerror(errno));
}

}  // namespace

void perform_module_tecnoutlistener_prog32(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutlistener_prog32";
    buschild::install_signals_ending_with_child(head, "TECNOUTListener_PROG32");
    buschild::ReopenedSerialPort port = instance_communication_device(gateway, "listener");
    started("listener (PROG32/USB)");
    // The framer is shared by two callbacks below: take feeds it, and opened clears it, so bytes
    // from before a lost line are not joined to those read after the port opens again.
    tecnout::Framer framer;
    const buschild::RestoringListener listener{
        .head = head,
        .read_bytes = tecnout::Framer::kReadBytes,
        .ok_line = kCommOk,
        .error_line = kCommError,
        .take = [&](std::span<const uint8_t> bytes) {
            // True selects the CRC message with both values, which the serial listener logs.
            listen(notify_endpoint, head, true, framer, bytes);
            return buschild::Took::Kept;
        },
        .opened = [&] { framer.clear(); },
        .lost = [&](int cause) {
            // A cause of 0 stands for end of file and gets its own text, since strerror(0) would
            // describe success. The message is held back while the port reports itself quiet.
            if (!port.quiet())
                error("%s read with error %s - %d: detected I/O error, try to restore communication without close "
                      "the listener",
                      head.c_str(), cause == 0 ? "end of file" : strerror(cause), cause);
        }};
    buschild::listen_restoring(notify_endpoint, port, listener);
}

void perform_module_tecnoutspeaker_prog32(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutspeaker_prog32";
    buschild::install_signals_ending_with_child(head, "TECNOUTSpeaker_PROG32");
    buschild::ReopenedSerialPort port = instance_communication_device(gateway, "speaker");
    started("speaker (PROG32/USB)");
    // No `received` line: the bytes of a read hold the user code.
    const buschild::RestoringSpeaker speaker{
        .head = head,
        .write_head = head,
        .end_text = "end of the pipe: the gateway has closed it",
        .speak_line = [&](const std::string& line) {
            // The result of send_line goes back to speak_restoring: false there means that the
            // write found the port lost. A request that could not be built returns true and leaves
            // the port alone.
            return send_line(head, kSerialPace, line, [&](const std::vector<uint8_t>& datagram) {
                // A datagram that finds the port closed tries it once, and is dropped if it stays closed.
                if (!port.open_if_closed()) return true;
                // The result of this write is the one path by which the serial speaker reports a
                // lost port. The drop on a port that stays closed returns true, so it does not
                // count as a fresh loss.
                return port.write_in_place(datagram, head, "- ");
            });
        },
        .lost = [&](int cause) {
            if (!port.quiet())
                error("%s write failed with error '%s'- %d: detected I/O error, try to restore communication without "
                      "close the speaker",
                      head.c_str(), strerror(cause), cause);
        }};
    buschild::speak_restoring(notify_endpoint, port, speaker);
}

void perform_module_tecnoutlistener_prognet(int notify_endpoint, gwskel::Section) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutlistener_prognet";
    buschild::install_signals_ending_with_child(head, "TECNOUTListener_PROGNET");
    started("listener (PROGNET)");
    // The section is not used, because the link belongs to the whole process. The null pointer
    // tells listen_network to frame the bytes as received, without deciphering.
    listen_network(notify_endpoint, head, tecnout_prognet_link(), nullptr);
}

void perform_module_tecnoutspeaker_prognet(int notify_endpoint, gwskel::Section) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutspeaker_prognet";
    buschild::install_signals_ending_with_child(head, "TECNOUTSpeaker_PROGNET");
    started("speaker (PROGNET)");
    // The link is fetched once before serving begins, and the callback keeps using that descriptor
    // for the life of the child.
    const int link = tecnout_prognet_link();
    speak(notify_endpoint, head, kNetworkPace, [&](const std::vector<uint8_t>& datagram) {
        send_network(head, link, datagram);
    });
}

void perform_module_tecnoutlistener_prognet2(int notify_endpoint, gwskel::Section) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutlistener_prognet2";
    buschild::install_signals_ending_with_child(head, "TECNOUTListener_PROGNET2");
    started("listener (PROGNET2)");
    // Held by reference, so the position and feedback of the listener's stream advance in the
    // handoff itself. The listener and the speaker use separate halves of it.
    TecnoutCipherHandoff& handoff = tecnout_cipher_handoff();
    // Tested before the link is read, because listen_network dereferences the context without a
    // test of its own.
    if (!handoff.listener.context) buschild::fail();
    listen_network(notify_endpoint, head, tecnout_prognet2_link(), &handoff.listener);
}

void perform_module_tecnoutspeaker_prognet2(int notify_endpoint, gwskel::Section) {
    const std::string head = "TECNOUTModules->perform_module_tecnoutspeaker_prognet2";
    buschild::install_signals_ending_with_child(head, "TECNOUTSpeaker_PROGNET2");
    started("speaker (PROGNET2)");
    // The speaker's own stream, held by reference so that its state carries over from one datagram
    // to the next.
    TecnoutCipherStream& stream = tecnout_cipher_handoff().speaker;
    if (!stream.context) buschild::fail();
    const int link = tecnout_prognet2_link();
    speak(notify_endpoint, head, kNetworkPace, [&](const std::vector<uint8_t>& datagram) {
        // Datagrams must be enciphered in the order they are sent: each one moves the position and
        // feeds its cipher bytes into the register used for the next. An empty context has already
        // ended the child above.
        send_network(head, link,
                     tecnoalarm_cryptographysystem_encrypt(*stream.context, datagram, stream.position, stream.position,
                                                           stream.feedback));
    });
}
