// The TECHNOLIFEdom bus children (see TECHNOLIFEdomModules.h).
#include "TECHNOLIFEdomModules.h"

#include <fcntl.h>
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
#include "serial.h"
#include "technolifedom_stream.h"
#include "unique_fd.h"

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kReopenPause{10};
constexpr std::chrono::milliseconds kDatagramPause{200};  // at most five datagrams a second on the bus
constexpr int kQuietTries = 30;  // a failed open is logged on the first try and then once in this many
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

// Opens the line, trying again every 10 s until it opens; a failure is logged
// on the first try and then once every 30, not on every retry.
UniqueFd open_serial(const char* head, const char* device, int direction) {
    const char* who = direction == 0 ? "listener" : "speaker";
    for (int retry = 0;; retry = (retry + 1) % kQuietTries) {
        info("%s trying to connect to %s", head, device);
        const int fd = open_technolifedom_serialport(device, direction);
        if (fd >= 0) return UniqueFd(fd);
        if (retry == 0) {
            if (fd == -2)
                error("%s serial_port_setup failed for device %s, fd %d (%s)", head, device, fd, who);
            else
                error("%s open_serial_port failed for device %s (%s)", head, device, who);
        }
        std::this_thread::sleep_for(kReopenPause);
    }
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

bool reopenable_read(int e) { return e == 0 || e == EINTR || e == EIO || e == EBADF; }
bool reopenable_write(int e) { return e == EINTR || e == EIO || e == EBADF || e == ENOSPC || e == EPIPE; }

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

// One pipe read appended to the speaker's text; a failed read or the end of
// the pipe (the gateway is gone) ends the child after its line.
void read_pipe(int pipe, const char* head, tldom::SpeakerText& text, UniqueFd& link, bool serial) {
    if (text.room() == 0) {
        error("%s error: a command line longer than the %d-byte text, dropping it", head,
              static_cast<int>(tldom::SpeakerText::kBytes - 1));
        text.drop();
    }
    char bytes[tldom::SpeakerText::kBytes];
    for (;;) {
        const ssize_t n = read(pipe, bytes, text.room());
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            text.append({bytes, static_cast<size_t>(n)});
            return;
        }
        if (n < 0 || serial)
            error("%s read failed with error %s", head, n < 0 ? strerror(errno) : "end of the pipe");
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

int open_technolifedom_serialport(const char* device, int direction) {
    const int fd = open_serial_port(device, direction == 0 ? O_RDONLY : O_WRONLY);
    if (fd < 0) return -1;
    if (serial_port_setup(fd, 19200, 8, 1, 'N', 0, 0, 1, 1) != 0) {
        close_serial_port(fd);
        return -2;
    }
    return fd;
}

// ---- Serial children ---------------------------------------------------------------------------

void perform_module_technolifedomlistener_serial(int notify_endpoint, t_technolifedomgateway gateway) {
    const char* head = kListenerSerialHead;
    install_serial_signals(head, "TECHNOLIFEdomListener");
    const char* device = serial_device(gateway, false);
    logged_info("[hvrad] TECHNOLIFEdomGateway Listener SERIAL service loop started pid=%i", getpid());
    tldom::ListenerBuffer buffer(tldom::ListenerBuffer::Mode::Serial);
    UniqueFd line;
    const auto open_line = [&] {
        line = open_serial(head, device, 0);
        tell_link(notify_endpoint, head, true, line);
    };
    open_line();
    const buschild::LinkEnds ends{.reopen =
                                      [&] {
                                          tell_link(notify_endpoint, head, false, line);
                                          std::this_thread::sleep_for(kReopenPause);
                                          open_line();
                                      },
                                  .drop = [&line] { line.reset(); },
                                  .reopenable = reopenable_read};
    const auto read_line = [&line](uint8_t* b, size_t n) { return read(line.get(), b, n); };
    buschild::read_link(head, tldom::kDatagramBytes, read_line, [&](std::span<const uint8_t> got) {
        if (!buffer.fits(got.size())) {
            error("%s buffer overflow reading the current datagram from technolifedom", head);
            line.reset();
            end(1);
        }
        if (take_bytes(notify_endpoint, kSerialListener, buffer, got.data(), got.size())) return;
        error("%s write failed with error %s", head, strerror(errno));
        line.reset();
        if (!buschild::write_line(notify_endpoint, link_line(false)))
            error("%s write failed with error %s", head, strerror(errno));
        end(1);
    }, ends);
}

void perform_module_technolifedomspeaker_serial(int notify_endpoint, t_technolifedomgateway gateway) {
    const char* head = kSpeakerSerialHead;
    install_serial_signals(head, "TECHNOLIFEdomSpeaker");
    const char* device = serial_device(gateway, true);
    UniqueFd line = open_serial(head, device, 1);
    tldom::SpeakerText text;
    for (;;) {
        read_pipe(notify_endpoint, head, text, line, true);
        const bool sent = send_lines(head, text, [&](std::string_view datagram) {
            return buschild::write_line(line.get(), datagram);
        });
        if (sent) continue;
        const int e = errno;
        error("%s write failed with error '%s'", head, strerror(e));
        line.reset();
        if (!reopenable_write(e)) {
            error("%s write with error %s - exiting with failure", head, strerror(e));
            end(1);
        }
        error("%s write failed with error '%s' - trying to restore serial communication", head, strerror(e));
        std::this_thread::sleep_for(kReopenPause);
        line = open_serial(head, device, 1);
    }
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
        read_pipe(notify_endpoint, head, text, link, false);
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
