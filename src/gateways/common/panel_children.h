// The serial and Ethernet children of the panels that answer every command
// (Securforce, Technolife security): per section a listener that feeds the
// panel's bytes to the family's framer and a speaker that turns the
// gateway's lines into request frames. A serial child opens the section's
// device itself (raw, 8N1 at the family's speed; reopened 10 seconds after a
// failure); the Ethernet children share the gateway's one TCP link and end
// (status 1) on any link failure so that the gateway restarts their section.
//
// What differs per family is a traits record: its texts (file head, names of
// the children and the gateway, the device property and its default), its
// framer, and its listener and speaker steps on one read. The bodies below
// are the family's `perform_module_...` functions.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "bus_children.h"
#include "gateway_skeleton.h"
#include "logging.h"
#include "process_kit.h"

namespace panelkids {

// What differs in the texts and the line of one family.
struct Family {
    const char* file;            // "SECURFORCEModules": the head of every line
    const char* lower;           // "securforce": function names and the overflow line
    const char* upper;           // "SECURFORCE": the children's and the gateway's names
    const char* device_property; // the section's serial device
    const char* default_device;
    speed_t speed;               // the line's speed (B38400); 8N1, raw
};

inline constexpr size_t kLinkReadBytes = 512;
inline constexpr size_t kPipeReadBytes = 4096;

// What a listener hands the gateway: the word, three characters and two
// texts between bars, and a newline.
std::string pipe_line(std::string_view word, char a, char b, char c, std::string_view d, std::string_view e);

// The speaker's buffer of lines from the gateway.
struct SpeakerLines {
    std::string text;
    size_t consumed = 0;
};

// What `send` made of one line's type, command and payload.
enum class Sent { Sent, Skipped, DeviceFailed };

// The gateway's bytes (up to the first zero byte) appended to `lines`;
// every complete line split into request, type, command and payload (a
// missing or empty field skips the line with "<head> strtok failed parsing
// '<name>' tag") and given to `send`. After a sent line the panel gets 150
// ms. 0; -1 when `send` found the device failed: the line stays, to be sent
// first once the device is open again.
int speak_lines(std::span<const char> bytes, SpeakerLines& lines, const char* head,
                const std::function<Sent(char type, char command, const std::string& payload)>& send);

namespace detail {

// The device named by the section, else the family's default (logged with
// `missing_line`).
const char* serial_device(const Family& family, const gwskel::Section& gateway, const char* missing_line);
// The line to the gateway, or the child's end (closing `device` when open).
void write_or_end(int pipe_end, const std::string& line, const std::string& head, int device);
std::string link_line(std::string_view word);
// Ethernet children close the shared link on their way out: the gateway
// finds it dead and restarts every section on it.
[[noreturn]] void end_on_link(int link);
std::string body_head(const Family& family, const char* body);
std::string child_name(const Family& family, const char* kind);
void log_overflow(const Family& family, const std::string& head, const char* link, size_t capacity, size_t fill,
                  ssize_t n);

}  // namespace detail

// Traits: `kFamily`; `Framer` with `fill()`, `kFramerBytes`; `central(section)`
// (-1 when the section has no central object); `framer(central)`;
// `listen(pipe, device, bytes, framer, tcp, head)` and `speak(device, bytes,
// lines, tcp, head)` as the family's listener and speaker steps;
// `speaker_write_head(head)` the head of a refused write's lines;
// `kEthernetSpeakerLogsFailure` whether the Ethernet speaker logs its refused
// write before it closes the link.

template <class Traits>
[[noreturn]] void listener_serial(int notify_endpoint, const gwskel::Section& gateway) {
    const Family& family = Traits::kFamily;
    const std::string head = detail::body_head(family, "listener_serial");
    buschild::install_signals_ending_with_child(head, detail::child_name(family, "Listener_SERIAL"));
    const char* device = detail::serial_device(
        family, gateway, "No serial_device property defined for this gateway: using default '%s'");
    const int central = Traits::central(gateway.Section_Id);
    if (central == -1) {
        error("%s Central type not found!", head.c_str());
        prockit::end_process(1);
    }
    verbose_info("[hvrad] %sGateway listener serial service loop started pid=%i", family.upper,
                 static_cast<int>(getpid()));
    auto framer = Traits::framer(central);
    buschild::ReopenedSerialPort port(device, "listener", SerialLineRecord{.speed = family.speed}, head, {.trying = logged_info});
    const buschild::RestoringListener listener{
        .head = head,
        .read_bytes = kLinkReadBytes,
        .ok_line = detail::link_line("COMMOK"),
        .error_line = detail::link_line("COMMERROR"),
        .take = [&](std::span<const uint8_t> bytes) {
            if (Traits::kFramerBytes - framer.fill() < bytes.size()) {
                detail::log_overflow(family, head, "serial", Traits::kFramerBytes, framer.fill(),
                                     static_cast<ssize_t>(bytes.size()));
                framer.clear();
                return buschild::Took::Overflowed;
            }
            if (Traits::listen(notify_endpoint, port.fd.get(), bytes, framer, false, head) >= 0)
                return buschild::Took::Kept;
            port.fd.release();  // the family's step has closed it
            return buschild::Took::Failed;
        }};
    buschild::listen_restoring(notify_endpoint, port, listener);
}

namespace detail {

// A speaker's reads of the gateway's pipe, for ever, each handed to `speak`.
// A failed read or the pipe's end (the gateway is gone: its successor starts
// a new speaker) leaves its line, then `release()` lets go of the child's
// device or link and the child ends with status 1.
template <class Speak, class Release>
[[noreturn]] void speak_from_pipe(int notify_endpoint, const std::string& head, Speak speak, Release release) {
    buschild::LinkEnds ends;
    ends.failed_call = "read failed";
    ends.quote_cause = true;
    ends.end_fails = true;
    ends.failing = release;
    const auto read_pipe = [notify_endpoint](uint8_t* into, size_t room) { return read(notify_endpoint, into, room); };
    buschild::read_link(head, kPipeReadBytes, read_pipe, [&](std::span<const uint8_t> bytes) {
        speak(std::span<const char>(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }, ends);
}

}  // namespace detail

template <class Traits>
[[noreturn]] void speaker_serial(int notify_endpoint, const gwskel::Section& gateway) {
    const Family& family = Traits::kFamily;
    const std::string head = detail::body_head(family, "speaker_serial");
    buschild::install_signals_ending_with_child(head, detail::child_name(family, "Speaker_SERIAL"));
    const std::string missing = head + ": No serial_device property defined for this gateway: using default '%s'";
    const char* device = detail::serial_device(family, gateway, missing.c_str());
    verbose_info("[hvrad] %sGateway speaker serial service loop started pid=%i", family.upper,
                 static_cast<int>(getpid()));
    SpeakerLines lines;
    buschild::ReopenedSerialPort port(device, "speaker", SerialLineRecord{.speed = family.speed}, head, {.trying = logged_info});
    const buschild::RestoringSpeaker speaker{
        .head = head,
        .write_head = Traits::speaker_write_head(head),
        .speak = [&](std::span<const char> fresh) {
            if (Traits::speak(port.fd.get(), fresh, lines, false, head) >= 0) return true;
            port.fd.release();  // the family's step has closed it
            return false;
        },
        // The line that failed is still first in the buffer: it goes as soon as the port is back.
        .again_at_once = true};
    buschild::speak_restoring(notify_endpoint, port, speaker);
}

template <class Traits>
[[noreturn]] void listener_ethernet(int notify_endpoint, const gwskel::Section& gateway) {
    const Family& family = Traits::kFamily;
    const std::string head = detail::body_head(family, "listener_ethernet");
    buschild::install_signals_ending_with_child(head, detail::child_name(family, "Listener_ethernet"));
    const int link = gwskel::running().link();
    const int central = Traits::central(gateway.Section_Id);
    if (central == -1) {
        error("%s Central type not found!", head.c_str());
        if (link >= 0) close(link);
        prockit::end_process(1);
    }
    verbose_info("[hvrad] %sGateway listener ethernet service loop started pid=%i", family.upper,
                 static_cast<int>(getpid()));
    logged_info("[hvrad] %sGateway listener ethernet service loop started pid=%i", family.upper,
                static_cast<int>(getpid()));
    if (link >= 0) detail::write_or_end(notify_endpoint, detail::link_line("COMMOK"), head, link);
    auto framer = Traits::framer(central);
    const auto end_on_link = [link] { detail::end_on_link(link); };
    const buschild::LinkEnds ends{.shutdown_is_error = true, .closed = end_on_link, .failing = end_on_link};
    const auto receive = [link](uint8_t* b, size_t n) { return recv(link, b, n, 0); };
    buschild::read_link(head, kLinkReadBytes, receive, [&](std::span<const uint8_t> bytes) {
        if (Traits::kFramerBytes - framer.fill() < bytes.size()) {
            detail::log_overflow(family, head, "ethernet", Traits::kFramerBytes, framer.fill(),
                                 static_cast<ssize_t>(bytes.size()));
            detail::end_on_link(link);
        }
        if (Traits::listen(notify_endpoint, link, bytes, framer, true, head) < 0) prockit::end_process(1);
    }, ends);
}

template <class Traits>
[[noreturn]] void speaker_ethernet(int notify_endpoint, const gwskel::Section&) {
    const Family& family = Traits::kFamily;
    const std::string head = detail::body_head(family, "speaker_ethernet");
    buschild::install_signals_ending_with_child(head, detail::child_name(family, "Speaker_ethernet"));
    const int link = gwskel::running().link();
    verbose_info("[hvrad] %sGateway speaker ethernet service loop started pid=%i", family.upper,
                 static_cast<int>(getpid()));
    logged_info("[hvrad] %sGateway speaker ethernet service loop started pid=%i", family.upper,
                static_cast<int>(getpid()));
    SpeakerLines lines;
    detail::speak_from_pipe(
        notify_endpoint, head,
        [&](std::span<const char> fresh) {
            if (Traits::speak(link, fresh, lines, true, head) < 0) {
                if (!Traits::kEthernetSpeakerLogsFailure) prockit::end_process(1);
                error("%s write failed with error '%s'", head.c_str(), strerror(errno));
                detail::end_on_link(link);
            }
        },
        [link] { detail::end_on_link(link); });
}

}  // namespace panelkids
