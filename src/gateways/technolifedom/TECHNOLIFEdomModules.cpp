// The TECHNOLIFEdom bus children (see TECHNOLIFEdomModules.h).
#include "TECHNOLIFEdomModules.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "TECHNOLIFEdomutil.h"
#include "bus_children.h"
#include "logging.h"
#include "process_kit.h"
#include "technolifedom_stream.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kDatagramPause{200};  // at most five datagrams a second on the bus
// 19200 8N1, no flow control, raw both ways.
constexpr SerialLineRecord kBusLine{.speed = B19200};
constexpr const char* kListenerSerialHead = "TECHNOLIFEdomModules->perform_module_technolifedomlistener_serial";
constexpr const char* kSpeakerSerialHead = "TECHNOLIFEdomModules->perform_module_technolifedomspeaker_serial";
constexpr const char* kListenerEthernetHead = "TECHNOLIFEdomModules->perform_module_technolifedomlistener_ethernet";
constexpr const char* kSpeakerEthernetHead = "TECHNOLIFEdomModules->perform_module_technolifedomspeaker_ethernet";

[[noreturn]] void end(int status) { prockit::end_process(status); }

// SIGTERM ends a serial child at once: _exit closes its device.
void end_on_sigterm(int) { _exit(0); }

// The serial children handle SIGSEGV and SIGTERM only (no SIGABRT, no SIGCHLD).
void install_serial_signals(const char* head, const std::string& name) {
    prockit::set_identity({head, name});
    const std::string segv = name + " has received a 'Segmentation Fault' signal: check code";
    const prockit::FatalSignal fatal[] = {{SIGSEGV, segv}};
    if (!prockit::install_fatal_signals(fatal) || !prockit::install_handler(SIGTERM, end_on_sigterm, 0)) end(1);
}

const char* serial_device(const t_technolifedomgateway& gateway, bool speaker) {
    const char* device = get_technolifedomproperty_byname(kTechnolifedomSerialDevice, gateway);
    if (device != nullptr) return device;
    warning("No technolifedom_device_name property defined for this gateway: using default %s",
            kTechnolifedomDefaultDevice);
    if (speaker)
        error("No technolifedom_device_name property defined for this gateway: using default %s",
              kTechnolifedomDefaultDevice);
    return kTechnolifedomDefaultDevice;
}

const std::string& link_line(bool up) {
    static const std::string ok = build_technolifedom_pipeline("COMMOK", "0|0|0|0|0|0");
    static const std::string lost = build_technolifedom_pipeline("COMMERROR", "0|0|0|0|0|0");
    return up ? ok : lost;
}

// The link line into the pipe; a pipe that refuses it ends the child.
void tell_link(int pipe, const char* head, bool up, UniqueFd& link) {
    if (buschild::write_line(pipe, link_line(up))) return;
    error("%s write failed with error %s", head, strerror(errno));
    link.reset();
    end(1);
}

// How a listener of each kind words its lines.
struct ListenerKind {
    const char* head;
    const char* trace_word;  // "SER": "--- DOMSER copy %02X in listener buffer [%d]"
    bool serial;
};
constexpr ListenerKind kSerialListener{kListenerSerialHead, "SER", true};
constexpr ListenerKind kEthernetListener{kListenerEthernetHead, "ETH", false};

// One datagram taken from the bus: each record that names a channel becomes
// one RECDGRAM line per part of its text. False with errno set when the pipe
// refused a line.
bool hand_on(int pipe, const ListenerKind& kind, const tldom::Datagram& datagram) {
    const std::string hex = tldom::hex_of(datagram);
    debug("%s Received datagram '%s'", kind.head, hex.c_str());
    info("%s Received datagram '%s'", kind.head, hex.c_str());
    uint8_t bytes[tldom::kDatagramBytes];
    std::memcpy(bytes, datagram.data(), sizeof bytes);
    t_technolifedomdata records[tldom::kMaxRecords];
    int count = 0, bits = 0;
    if (buildtechnolifedomdatafromtechnolifedomdatagram(bytes, records, count, bits) != 0) {
        if (kind.serial)
            error("%s error: buildtechnolifedomdatafromtechnolifedomdatagram failed to retrieve informations from "
                  "datagram '%s', continuing on the next incoming datagram",
                  kind.head, hex.c_str());
        else
            error("%s error: buildtechnolifedomdatafromtechnolifedomdatagram failed, continuing on the next incoming "
                  "datagram",
                  kind.head);
        return true;
    }
    for (int i = 0; i < count && i < static_cast<int>(tldom::kMaxRecords); ++i) {
        const t_technolifedomdata& record = records[i];
        if (record.ChannelNumber < 0) continue;
        if (record.DeviceType == 2) {
            if (kind.serial)
                error("%s error: device type unknown, continuing on the next incoming datagram", kind.head);
            warning("%s error: device type unknown, continuing on the next incoming datagram", kind.head);
            continue;
        }
        int parts = -1;
        const std::optional<std::string> text = convert_technolifedompayloadtohexstring(record, parts);
        if (!text) {
            warning("%s error: convert_technolifedompayloadtohexstring failed for Device %d, Port %d, continuing on "
                    "the next incoming datagram [command type %d] [maybe it is a command datagram, we handle "
                    "responses only]",
                    kind.head, static_cast<int>(record.DeviceNumber), static_cast<int>(record.ChannelNumber),
                    static_cast<int>(record.CommandType));
            continue;
        }
        for (int part = 0; part < parts; ++part) {
            const std::optional<std::string> piece = extract_technolifedompayloadfrommultiple(*text, part);
            if (!piece) {
                error("%s error: extract_technolifedompayloadfrommultiple failed for token %d on payload '%s', "
                      "continue with the next token",
                      kind.head, part, text->c_str());
                continue;
            }
            const std::string line = build_technolifedom_pipeline("RECDGRAM", *piece);
            debug("%s Decoded datagram from TECHNOLIFEdom '%s'", kind.head, piece->c_str());
            info("%s Decoded datagram from TECHNOLIFEdom '%s'", kind.head, piece->c_str());
            if (!buschild::write_line(pipe, line)) return false;
        }
    }
    return true;
}

// Appends one read's bytes (the caller checked they fit) and hands on every
// datagram the search takes; false with errno set when the pipe failed.
bool take_bytes(int pipe, const ListenerKind& kind, tldom::ListenerBuffer& buffer, const uint8_t* bytes, size_t n) {
    if (verbose_debug_enabled())
        for (size_t i = 0; i < n; ++i)
            verbose_debug("--- DOM%s copy %02X in listener buffer [%d]", kind.trace_word, bytes[i],
                          static_cast<int>(buffer.fill() + i));
    buffer.append({bytes, n});
    for (;;) {
        const tldom::ListenerBuffer::Step step = buffer.next();
        switch (step.kind) {
            case tldom::ListenerBuffer::Step::Kind::Wait: return true;
            case tldom::ListenerBuffer::Step::Kind::Partial:
                warning("%s spurious datagram received with len (%d), ignore it and continue...", kind.head,
                        step.length);
                info("%s spurious datagram received with len (%d) at pos s %d, e %d, ignore it and continue...",
                     kind.head, step.length, static_cast<int>(step.at), static_cast<int>(step.end));
                return true;
            case tldom::ListenerBuffer::Step::Kind::Taken:
                if (!hand_on(pipe, kind, step.datagram)) return false;
                break;
        }
    }
}

// The speaker's work on its text: every whole line built and written with
// `send`, 200 ms apart. False with errno set when a write failed (the text
// is then dropped); true when the lines ran out.
template <class Send>
bool send_lines(const char* head, tldom::SpeakerText& text, Send send) {
    for (;;) {
        tldom::SpeakerText::Next next = text.next();
        switch (next.kind) {
            case tldom::SpeakerText::Next::Kind::None: return true;
            case tldom::SpeakerText::Next::Kind::Missing:
                error("%s strtok failed parsing '%.*s' tag", head, static_cast<int>(next.missing.size()),
                      next.missing.data());
                return true;
            case tldom::SpeakerText::Next::Kind::Line: break;
        }
        const auto& f = next.fields;
        uint8_t datagram[tldom::kDatagramBytes];
        int length = 0;
        if (buildtechnolifedomdatagram(f[1], f[2], f[3], f[4], f[5], f[6], length, datagram) != 0) {
            error("%s error: cannot build the requested datagram, continuing on the next request", head);
            continue;
        }
        info("%s Sending datagram to TECHNOLIFEdom bus '%s'", head,
             convert_technolifedomdatagramtohexstring(length, datagram).c_str());
        if (!send(std::string_view(reinterpret_cast<const char*>(datagram), static_cast<size_t>(length)))) {
            const int e = errno;
            text.drop();
            errno = e;
            return false;
        }
        std::this_thread::sleep_for(kDatagramPause);
    }
}

// The room the speaker's text has for the next pipe read; a text that holds
// no line feed and has no room left is dropped after its line.
size_t text_room(const char* head, tldom::SpeakerText& text) {
    if (text.room() == 0) {
        error("%s error: a command line longer than the %d-byte text, dropping it", head,
              static_cast<int>(tldom::SpeakerText::kBytes - 1));
        text.drop();
    }
    return text.room();
}

// The Ethernet speaker's pipe read appended to its text; a failed read or
// the end of the pipe (the gateway is gone) ends the child after its line.
void read_pipe(int pipe, const char* head, tldom::SpeakerText& text, UniqueFd& link) {
    char bytes[tldom::SpeakerText::kBytes];
    for (;;) {
        const ssize_t n = read(pipe, bytes, text_room(head, text));
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            text.append({bytes, static_cast<size_t>(n)});
            return;
        }
        if (n < 0)
            error("%s read failed with error %s", head, strerror(errno));
        else
            error("%s the peer has performed an unexpected shutdown", head);
        link.reset();
        end(1);
    }
}

}  // namespace

std::string build_technolifedom_pipeline(std::string_view word, std::string_view text) {
    std::string line(word);
    line += '|';
    line += text;
    line += '\n';
    return line;
}

// ---- Serial children ---------------------------------------------------------------------------

void perform_module_technolifedomlistener_serial(int notify_endpoint, t_technolifedomgateway gateway) {
    const char* head = kListenerSerialHead;
    install_serial_signals(head, "TECHNOLIFEdomListener");
    const char* device = serial_device(gateway, false);
    logged_info("[hvrad] TECHNOLIFEdomGateway Listener SERIAL service loop started pid=%i", getpid());
    tldom::ListenerBuffer buffer(tldom::ListenerBuffer::Mode::Serial);
    buschild::ReopenedSerialPort port(device, "listener", kBusLine, head, {.trying = info});
    const buschild::RestoringListener listener{
        .head = head,
        .read_bytes = tldom::kDatagramBytes,
        .ok_line = link_line(true),
        .error_line = link_line(false),
        .take = [&](std::span<const uint8_t> got) {
            if (!buffer.fits(got.size())) {
                error("%s buffer overflow reading the current datagram from technolifedom", head);
                port.lose();
                end(1);
            }
            if (take_bytes(notify_endpoint, kSerialListener, buffer, got.data(), got.size()))
                return buschild::Took::Kept;
            error("%s write failed with error %s", head, strerror(errno));
            port.lose();
            if (!buschild::write_line(notify_endpoint, link_line(false)))
                error("%s write failed with error %s", head, strerror(errno));
            end(1);
        }};
    buschild::listen_restoring(notify_endpoint, port, listener);
}

void perform_module_technolifedomspeaker_serial(int notify_endpoint, t_technolifedomgateway gateway) {
    const char* head = kSpeakerSerialHead;
    install_serial_signals(head, "TECHNOLIFEdomSpeaker");
    buschild::ReopenedSerialPort port(serial_device(gateway, true), "speaker", kBusLine, head, {.trying = info});
    tldom::SpeakerText text;
    // A failed write drops the rest of the text: nothing is sent again.
    const buschild::RestoringSpeaker speaker{
        .head = head,
        .write_head = head,
        .quote_cause = false,
        .end_text = "end of the pipe",
        .room = [&] { return text_room(head, text); },
        .speak = [&](std::span<const char> fresh) {
            text.append(std::string_view(fresh.data(), fresh.size()));
            if (send_lines(head, text, [&](std::string_view datagram) {
                    return buschild::write_line(port.fd.get(), datagram);
                }))
                return true;
            const int e = errno;
            error("%s write failed with error '%s'", head, strerror(e));
            errno = e;
            return false;
        }};
    buschild::speak_restoring(notify_endpoint, port, speaker);
}

// ---- Ethernet children -------------------------------------------------------------------------

void perform_module_technolifedomlistener_ethernet(int notify_endpoint, t_technolifedomgateway, int link_fd) {
    const char* head = kListenerEthernetHead;
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEdomListener_ethernet");
    UniqueFd link(link_fd);
    logged_info("[hvrad] TECHNOLIFEdomGateway Listener ETHERNET service loop started pid=%i", getpid());
    if (link_fd >= 0) tell_link(notify_endpoint, head, true, link);
    tldom::ListenerBuffer buffer(tldom::ListenerBuffer::Mode::Ethernet);
    const auto drop_and_end = [&link] {
        link.reset();
        end(1);
    };
    const buschild::LinkEnds ends{.shutdown_is_error = true, .closed = drop_and_end, .failing = [&link] { link.reset(); }};
    const auto receive = [&link](uint8_t* b, size_t n) { return recv(link.get(), b, n, 0); };
    buschild::read_link(head, tldom::kDatagramBytes, receive, [&](std::span<const uint8_t> got) {
        if (!buffer.fits(got.size()))
            error("%s buffer overflow reading the current datagram from technolifedom", head);
        else if (take_bytes(notify_endpoint, kEthernetListener, buffer, got.data(), got.size()))
            return;
        else
            error("%s write failed with error %s", head, strerror(errno));
        drop_and_end();
    }, ends);
}

void perform_module_technolifedomspeaker_ethernet(int notify_endpoint, t_technolifedomgateway, int link_fd) {
    const char* head = kSpeakerEthernetHead;
    buschild::install_signals_ending_with_child(head, "TECHNOLIFEdomSpeaker_ethernet");
    UniqueFd link(link_fd);
    tldom::SpeakerText text;
    for (;;) {
        read_pipe(notify_endpoint, head, text, link);
        // MSG_NOSIGNAL: a peer that has gone gives EPIPE and this child's own
        // line and status, not a death by SIGPIPE.
        const bool sent = send_lines(head, text, [&](std::string_view datagram) {
            return send(link.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL) ==
                   static_cast<ssize_t>(datagram.size());
        });
        if (sent) continue;
        error("%s write failed with error '%s'", head, strerror(errno));
        link.reset();
        end(1);
    }
}
