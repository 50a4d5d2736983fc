// The bodies of the children that sit on a KNX line through the KNX daemon,
// whatever gateway owns them (the Solvo bus and audio lines, the SAI line):
// a listener on the bus-monitor stream that writes one line per accepted
// frame to its gateway, and a line taker that reads its gateway's lines and
// sends one telegram each. A family gives a record of its words, keys, texts
// and calls; the bodies are one.
//
// Fatal (status 1, the gateway restarts the child): a handler that cannot be
// installed, a bad port, a stream that cannot be reached in three tries or
// that ends, a failed pipe read or write, a malformed or unknown line, a
// telegram the daemon refuses. SIGTERM ends a child at once with status 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bus_children.h"
#include "gateway_skeleton.h"

namespace knxchild {

using Fields = std::vector<std::string>;

// How a child that sends spaces its telegrams: a wait before a line to the
// device of the line before, a wait before a line to another device, and a
// wait after every line.
struct Pacing {
    std::chrono::microseconds same_device{0};
    std::chrono::microseconds other_device{0};
    std::chrono::microseconds after{0};
};

// The wait before a line to `destination`; `previous` (the device of the
// line before, "0.0.0" at start, compared without case) takes the new one.
std::chrono::microseconds wait_before(const Pacing& pacing, std::string& previous, std::string_view destination);

// One word a child takes: its fields (the word's own first), the debug line
// of its sending, the call and its failure ending.
struct LineWord {
    std::string_view word;
    std::span<const buschild::LineField> fields;
    void (*log)(const std::string& head, const char* bus, const Fields& f);
    int (*send)(const std::string& url, const Fields& f);
    const char* failure;  // after the head: " <failure>"
};

// The fields of the words both the Solvo and the SAI lines take alike.
inline constexpr buschild::LineField kSetValueFields[] = {
    {"Request"}, {"DestinationGroupAddress"}, {"DPT"}, {"Payload", true}};
inline constexpr buschild::LineField kGetValueFields[] = {{"Request"}, {"DestinationGroupAddress"}};
inline constexpr buschild::LineField kPropertyReadFields[] = {
    {"Request"},          {"SourceAddress"},        {"DestinationAddress"},  {"ObjectIndex"},
    {"PropertyID", true}, {"StartAddress", true}, {"ElementCount", true}};
inline constexpr buschild::LineField kFunctionPropertyFields[] = {
    {"Request"},          {"SourceAddress"},         {"DestinationAddress"}, {"ObjectIndex"},
    {"PropertyID", true}, {"PayloadLength", true}, {"Payload", true}};

// The debug lines of a property read and of a function property word
// (fields as above), which both lines log alike.
void log_property_read(const std::string& head, const char* bus, const Fields& f);
void log_function_property(const std::string& head, const char* bus, const Fields& f);

struct LineTaker {
    const char* head;
    const char* fatal_name;
    const char* loop_name;  // "[hvrad] <loop_name> service loop started pid=%i"
    std::span<const LineWord> words;
    Pacing pacing;
    size_t destination_field;  // the field paced by device (0: none)
    const char* bus;           // "Sending datagram to <bus>/KNX bus"
    const char* url_key;
    const char* url_missing;
};

[[noreturn]] void take_lines(const LineTaker& taker, int pipe_end, const gwskel::Section& gateway);

// What one frame of the stream gives: the line for the gateway (none for a
// frame skipped or not converted, after its lines) and whether its payload
// must not be logged.
struct FrameLine {
    std::optional<std::string> line;
    bool secret = false;
};

// What tells one listener from another: its keys and texts, its connection,
// its longest frame and its frame-to-line step.
struct Listener {
    const char* head;
    const char* fatal_name;
    const char* loop_name;
    const char* family;  // the properties' names in the warnings, "<family>_eibd_connect"
    const char* bus;     // "Decoded datagram from <bus>"
    const char* ip_key;
    const char* port_key;
    int (*connect)(const std::string& address, int port, int& connection);
    size_t max_frame_bytes;  // a longer frame is dropped with a warning
    FrameLine (*frame_line)(const std::string& head, std::span<const uint8_t> frame, std::string_view received);
    // False: each receive is logged as it came. True: each frame is logged
    // after its step, so that a secret one shows as "Not-Printed" (a receive
    // may hold half of a frame, which could not be judged).
    bool logs_each_frame = false;
};

// The bus-monitor service's port when a section names none.
inline constexpr int kDefaultBusMonitorPort = 45211;

// The listener splits the stream into frames by their length field
// (NotifyStreamReader): a receive may bring two frames or half of one.
[[noreturn]] void listen(const Listener& l, int notify_endpoint, const gwskel::Section& gateway);

}  // namespace knxchild
