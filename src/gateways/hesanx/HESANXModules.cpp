// The HESA NX gateway's serial and Ethernet children (see HESANXModules.h).
#include "HESANXModules.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "HESANXutil.h"
#include "bus_children.h"
#include "deadline_io.h"
#include "logging.h"
#include "panel_children.h"
#include "serial.h"

namespace {

// The same request size serves both links. How much of a read is accepted depends on the framer's
// free room, not on this number.
constexpr size_t kReadBytes = 1032;
// Assembly buffer and frame starts held: serial, Ethernet.
constexpr size_t kSerialBytes = 1024;
constexpr size_t kSerialStarts = 256;
constexpr size_t kEthernetBytes = 2048;
constexpr size_t kEthernetStarts = 512;

// The section's device, opened one way and set up as the panel's line; ends the child when it cannot be.
int open_line(const std::string& head, const gwskel::Section& gateway, int flags) {
    // The device name comes from the section's own property, with the default device as fallback.
    // The listener passes O_RDONLY and the speaker O_WRONLY, so each child holds its own
    // descriptor on the line.
    return buschild::open_serial_line(
        head,
        buschild::device_or_default(get_hesanxproperty_byname("HVRA_HESANX_SERIALDEVICE", gateway),
                                    kHesanxDefaultDevice),
        SerialLineRecord{.speed = kHesanxSpeed}, flags);
}

// Gathers what differs between the serial and the Ethernet link, so that one listen() serves both.
struct ListenerLink {
    const char* interface;  // "serial", "ethernet": the overflow line
    // One read of the link: bytes, 0 at its end, -1 on failure.
    std::function<ssize_t(uint8_t*, size_t)> read;
    // The panel closed the link; returns only to read again.
    std::function<void()> closed;
    // This text is used as a printf format: it must keep exactly one %d, which receives the
    // framer's limit of frame starts. The child's head is joined into it, so a head must hold no
    // percent sign.
    std::string too_many_line;
};

// Decodes one frame and passes it to the gateway. A frame that cannot be decoded costs only
// itself, whereas a failed write to the gateway ends the child, since nothing it reads could be
// delivered any more.
void take_frame(int notify_endpoint, const std::string& head, const std::vector<uint8_t>& frame) {
    uint8_t number = 0;
    bool ack = false;
    std::string payloadlen;
    std::string payload;
    if (buildinfosfromhesanxdatagram(frame, number, ack, payloadlen, payload) != 0) {
        // The second byte is printed as the payload length only when the frame has one; a frame of
        // a single byte shows 0 instead of being read past its end.
        error("%s error: cannot build infos for incoming datagram '%s', skip - waitedlen %d - payload len %d ",
              head.c_str(), hnxcodec::to_hex(frame).c_str(), static_cast<int>(frame.size()),
              frame.size() > 1 ? static_cast<int>(frame[1]) : 0);
        return;
    }
    debug("%s: RECDGRAM|%d|%d|%s|%s", head.c_str(), ack ? 1 : 0, static_cast<int>(number), payloadlen.c_str(),
          payload.c_str());
    if (!hesanx_ejectResponseToGateway(notify_endpoint, ack, number, payloadlen, payload)) {
        error("%s write failed with error %s", head.c_str(), strerror(errno));
        buschild::fail();
    }
}

// Takes the framer by value and keeps it for the life of the child, so bytes of an unfinished
// frame survive from one read to the next. The callback holds references to it and to the link,
// which stay valid because this function never returns.
[[noreturn]] void listen(int notify_endpoint, const std::string& head, hnxcodec::Framer framer,
                         const ListenerLink& link) {
    const buschild::LinkEnds ends{.closed = link.closed};
    buschild::read_link(head, kReadBytes, link.read, [&](std::span<const uint8_t> got) {
        const size_t n = got.size();
        info("CUSTOM - %s Receiving datagram from HESANX-CENTRAL using HESANX protocol '%s'", head.c_str(),
             hnxcodec::to_hex(got).c_str());
        // Taken before feed(), which changes the fill. The overflow line needs the room there was
        // when the bytes arrived: with a capacity of 1024, 1000 bytes held and a read of 40, it
        // prints (1024-1000)=24<40.
        const size_t held = framer.fill();
        const hnxcodec::Framer::Fed fed = framer.feed(got);
        // Overflow and too many starts are both checked before any frame is handed on, so a read
        // that trips either limit delivers none of its frames.
        if (fed.overflow) {
            const int room = static_cast<int>(framer.capacity() - held);
            error("%s buffer overflow reading the current datagram from hesanx %s interface - (%d-%d)=%d<%d",
                  head.c_str(), link.interface, static_cast<int>(framer.capacity()), static_cast<int>(held), room,
                  static_cast<int>(n));
            buschild::fail();
        }
        if (fed.too_many) {
            error(link.too_many_line.c_str(), static_cast<int>(framer.most_starts()));
            buschild::fail();
        }
        // Complete frames go out in the order the framer gives them, even when the same read ends
        // in the middle of another one. The unfinished rest only causes a warning.
        for (const auto& frame : fed.frames) take_frame(notify_endpoint, head, frame);
        if (fed.incomplete)
            warning("There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram");
    }, ends);
}

// Every complete line from the gateway made into a frame and handed to `send`
// (false: the link refused it, which ends the child).
[[noreturn]] void speak(int notify_endpoint, const std::string& head, bool ethernet,
                        const std::function<bool(const std::vector<uint8_t>& frame)>& send,
                        const std::function<void()>& fail) {
    // Each line has the form written by hesanx_ejectCommandToSpeaker, with the message number as
    // one raw byte. For number 0x3C the bars stand at 8 and 10, the number is the character at 9
    // and the payload starts at 11. The tag before the first bar is not compared with anything.
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const size_t first = line.find('|');
        const size_t second = first == std::string::npos ? std::string::npos : line.find('|', first + 1);
        // Refuses a line without a bar or with nothing between the two bars. The fail callback
        // must not return, because the code below indexes the line with the positions found here.
        if (first == std::string::npos || second == first + 1) {
            error("%s strtok failed parsing 'Message Number' tag", head.c_str());
            fail();
        }
        // The second bar is required even for a message without data: a line ending right after it
        // gives an empty payload, which is accepted here.
        if (second == std::string::npos) {
            error("%s strtok failed parsing 'Payload' tag", head.c_str());
            fail();
        }
        const uint8_t number = static_cast<uint8_t>(line[first + 1]);
        const std::string payload = line.substr(second + 1);
        // A 0x3C payload carries the user code: no trace shows it.
        const bool secret = number == hnxcodec::kAreaWithCode;
        // Only the text is blanked; the traces below still give the payload's real length.
        const std::string traced = secret ? std::string() : payload;
        if (ethernet) {
            // Ethernet traces show the number as a character and serial ones as hexadecimal: 0x3C
            // appears as '<' here and as '3C' there.
            verbose_info("[hvrad] Sending datagram to HESANX: Message Number->'%c', Payload->%s, Payload LEN ->%d",
                         static_cast<char>(number), traced.c_str(), static_cast<int>(payload.size()));
            info("[hvrad] Sending datagram to HESANX: Message Number->'%c', Payload->%s, Payload LEN ->%d",
                 static_cast<char>(number), traced.c_str(), static_cast<int>(payload.size()));
        } else {
            verbose_info("[hvrad] Sending datagram to HESANX: Message Number->'%X', Payload->%s, Payload LEN ->%d",
                         static_cast<unsigned>(number), traced.c_str(), static_cast<int>(payload.size()));
            info("[hvrad] Sending datagram to HESANX: Message Number->'%X', Payload->%s, Payload LEN ->%d",
                 static_cast<unsigned>(number), traced.c_str(), static_cast<int>(payload.size()));
        }
        int length = 0;
        std::vector<uint8_t> frame;
        if (buildhesanxdatagram(number, payload, length, frame) != 0) {
            error("HESANXModules->perform_module_hesanxspeaker_serial error: cannot build the requested datagram for "
                  "%s '%x', continuing on the next request",
                  ethernet ? "message number" : "command", static_cast<unsigned>(number));
            // Leaves only the handling of this line, so the child goes on with the next request.
            // Malformed lines and refused writes end it instead.
            return;
        }
        if (!send(frame)) {
            error("HESANXModules->perform_module_hesanxspeaker_serial write failed with error '%s'", strerror(errno));
            fail();
        }
        if (ethernet) {
            // The built frame contains the payload too, so its hex dump is blanked for the same
            // message number.
            const std::string shown = secret ? std::string() : hnxcodec::to_hex(frame);
            debug("HESANXModules->perform_module_hesanxspeaker_serial Sending datagram to HESANX-CENTRAL using HESANX "
                  "protocol '%s'",
                  shown.c_str());
            info("HESANXModules->perform_module_hesanxspeaker_serial Sending datagram to HESANX-CENTRAL using HESANX "
                 "protocol '%s' - datagramlen %d",
                 shown.c_str(), length);
        }
    });
}

}  // namespace

// Here the number is written in decimal text, unlike the raw byte used towards the speaker: an
// acknowledged-type message 60 starts "RECDGRAM|1|60|". False means the write failed, and the
// caller then reports errno.
bool hesanx_ejectResponseToGateway(int notify_endpoint, bool ack, uint8_t number, std::string_view payloadlen,
                                   std::string_view payload) {
    std::string line = std::string("RECDGRAM|") + (ack ? "1" : "0") + "|" + std::to_string(number) + "|";
    line.append(payloadlen).append("|").append(payload);
    debug(" Decoded datagram '%s' from HESANX Central", line.c_str());
    // Added after the trace, so that the log entry has no line break while the gateway still gets
    // a complete line.
    line += '\n';
    return buschild::write_line(notify_endpoint, line);
}

void perform_module_hesanxlistener_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "HESANXModules->perform_module_hesanxlistener_serial";
    buschild::install_signals_ending_with_child(head, "HESANXListener_SERIAL");
    const int fd = open_line(head, gateway, O_RDONLY);
    info("[hvrad] HESANXGateway serial listener service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] HESANXGateway serial listener service loop started pid=%i", static_cast<int>(getpid()));
    // The closed handler is empty, so a serial read that returns 0 does not end the child and
    // reading goes on.
    listen(notify_endpoint, head, hnxcodec::Framer(kSerialBytes, kSerialStarts),
           {"serial", [fd](uint8_t* b, size_t n) { return read(fd, b, n); }, [] {},
            head + " too many packets in the buffer at the same time. Try to set "
                   "HVRA_HESANX_MAX_NUMBER_PACKETS_IN_BUFFER bigger. Now it is %d"});
}

void perform_module_hesanxspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "HESANXModules->perform_module_hesanxspeaker_serial";
    buschild::install_signals_ending_with_child(head, "HESANXSpeaker_SERIAL");
    const int fd = open_line(head, gateway, O_WRONLY);
    info("[hvrad] HESANXGateway serial speaker service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] HESANXGateway serial speaker service loop started pid=%i", static_cast<int>(getpid()));
    speak(
        notify_endpoint, head, false,
        [fd](const std::vector<uint8_t>& frame) {
            // Escaped, a frame may need twice its bytes.
            std::vector<uint8_t> escaped;
            // Escaping happens here, after the frame is built, and only on the serial path. The
            // length returned by the builder therefore does not count the added bytes.
            hesanx_addExcapeChars(frame, escaped);
            return write_whole(fd, std::string_view(reinterpret_cast<const char*>(escaped.data()), escaped.size()));
        },
        [fd] {
            // The port is closed first, as the next call ends the child.
            close_serial_port(fd);
            buschild::fail();
        });
}

// The section is not used: the connection belongs to the running gateway and is shared by its
// Ethernet sections, so it has to be open before this child starts.
void perform_module_hesanxlistener_ethernet(int notify_endpoint, gwskel::Section) {
    const std::string head = "HESANXModules->perform_module_hesanxlistener_ethernet";
    buschild::install_signals_ending_with_child(head, "HESANXListener_ethernet");
    const int link = gwskel::running().link();
    info("[hvrad] HESANXGateway ethernet listener service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] HESANXGateway ethernet listener service loop started pid=%i", static_cast<int>(getpid()));
    listen(notify_endpoint, head, hnxcodec::Framer(kEthernetBytes, kEthernetStarts),
           {"ethernet", [link](uint8_t* b, size_t n) { return recv(link, b, n, 0); },
            // The gateway finds the connection closed and opens it again for the children it restarts.
            [link] { panelkids::detail::end_on_link(link); },
            head + " too many packets in the buffer at the same time. Try to set ( "
                   "HVRA_HESANX_MAX_NUMBER_PACKETS_IN_BUFFER * 2 ) bigger. Now it is %d"});
}

// Uses the same shared connection as the listener, so a failure here concerns the link and not
// just one section.
void perform_module_hesanxspeaker_ethernet(int notify_endpoint, gwskel::Section) {
    const std::string head = "HESANXModules->perform_module_hesanxspeaker_ethernet";
    buschild::install_signals_ending_with_child(head, "HESANXSpeaker_ethernet");
    const int link = gwskel::running().link();
    info("[hvrad] HESANXGateway ethernet speaker service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] HESANXGateway ethernet speaker service loop started pid=%i", static_cast<int>(getpid()));
    speak(
        notify_endpoint, head, true,
        [link](const std::vector<uint8_t>& frame) {
            // The frame goes out exactly as built, without the escaping of the serial speaker.
            return send_whole(link, std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size()));
        },
        [link] { panelkids::detail::end_on_link(link); });
}
