// The four children of a Solvo section, and the audio line's listener and
// speaker as a second record of the same bodies (see SolvoModules.h).
//
// The speaker and both managers are one reading scheme with a table of the
// words each takes: the fields of a word, the texts of its sending and of
// its failure, and the call that sends it.
#include "SolvoModules.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bus_children.h"
#include "eibd_notify_stream.h"
#include "line_protocol.h"
#include "logging.h"
#include "process_kit.h"
#include "unique_fd.h"
#include "whole_number.h"

namespace {

using Fields = std::vector<std::string>;

constexpr int kConnectTries = 3;
constexpr std::chrono::milliseconds kConnectPause{50};
constexpr size_t kReceiveBytes = 1024;
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

// Control characters of a received text would break the log line.
std::string printable(std::string_view bytes) {
    std::string text(bytes);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    return text;
}

// ---- The children that take lines ---------------------------------------------------------

using buschild::LineField;

// One word a child takes: its fields (the word's own first), the debug line
// of its sending, the call and its failure ending.
struct LineWord {
    std::string_view word;
    std::span<const LineField> fields;
    void (*log)(const std::string& head, const char* bus, const Fields& f);
    int (*send)(const std::string& url, const Fields& f);
    const char* failure;  // after the head: " <failure>"
};

struct LineTaker {
    const char* head;
    const char* fatal_name;
    const char* loop_name;  // "[hvrad] <loop_name> service loop started pid=%i"
    std::span<const LineWord> words;
    SolvoPacing pacing;
    size_t destination_field = 0;  // the field paced by device (0: none)
    const char* bus = "Solvo";     // "Sending datagram to <bus>/KNX bus"
    const char* url_key = kSolvoLocationUrlKey;
    const char* url_missing = "No solvo_eibd_location_url property defined for this gateway: using default local:/tmp/eib";
};

constexpr LineField kSetValue[] = {{"Request"}, {"DestinationGroupAddress"}, {"DPT"}, {"Payload", true}};
constexpr LineField kGetValue[] = {{"Request"}, {"DestinationGroupAddress"}};
constexpr LineField kPropRead[] = {{"Request"},   {"SourceAddress"},       {"DestinationAddress"},
                                   {"ObjectIndex"}, {"PropertyID", true},  {"StartAddress", true},
                                   {"ElementCount", true}};
constexpr LineField kFuncProp[] = {{"Request"},   {"SourceAddress"},        {"DestinationAddress"},
                                   {"ObjectIndex"}, {"PropertyID", true},   {"PayloadLength", true},
                                   {"Payload", true}};

void log_set_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s', DPT->'%s', Payload->'%s'", head.c_str(), bus,
          f[1].c_str(), f[2].c_str(), f[3].c_str());
}

void log_get_value(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: GroupAddress->'%s'", head.c_str(), bus, f[1].c_str());
}

void log_property_read(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: Source->'%s', Destination->'%s', ObjectIndex->'%s', "
          "PropertyID->'%s', StartAddress->'%s', ElementCount->'%s'",
          head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str());
}

void log_function_property(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: Source->'%s', Destination->'%s', ObjectIndex->'%s', "
          "PropertyID->'%s', PayloadLength->'%s', Payload->'%s'",
          head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str());
}

int set_value(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendgroupwritedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}

int get_value(const std::string& url, const Fields& f) { return solvo_tpuart_sendgroupreaddatagram(url, f[1].c_str()); }

int property_read(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendpropertyreaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(),
                                                 f[6].c_str());
}

int function_command(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendfunctionpropertycommanddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                            f[5].c_str(), f[6].c_str());
}

int function_state_read(const std::string& url, const Fields& f) {
    return solvo_tpuart_sendfunctionpropertystatereaddatagram(url, f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                              f[5].c_str(), f[6].c_str());
}

int audio_set_value(const std::string& url, const Fields& f) {
    return solvoaudio_tpuart_sendgroupwritedatagram(url, f[1].c_str(), f[2].c_str(), f[3].c_str());
}

int audio_get_value(const std::string& url, const Fields& f) {
    return solvoaudio_tpuart_sendgroupreaddatagram(url, f[1].c_str());
}

constexpr LineWord kAudioSpeakerWords[] = {
    {"SETVALUE", kSetValue, log_set_value, audio_set_value, "solvoaudiod_tpuart_sendgroupwritedatagram failed"},
    {"GETVALUE", kGetValue, log_get_value, audio_get_value, "eibdd_tpuart_sendsolvoaudiosyncread failed"},
};

constexpr LineWord kSpeakerWords[] = {
    {"SETVALUE", kSetValue, log_set_value, set_value, "solvod_tpuart_sendgroupwritedatagram failed"},
    {"GETVALUE", kGetValue, log_get_value, get_value, "eibdd_tpuart_sendsolvosyncread failed"},
};
constexpr LineWord kPropertyReadWords[] = {
    {"PROPREAD", kPropRead, log_property_read, property_read, "eibdd_tpuart_sendpropertyreaddatagram failed"},
};
constexpr LineWord kFunctionPropertyWords[] = {
    {"FUNCPROPCOMMAND", kFuncProp, log_function_property, function_command,
     "solvo_tpuart_sendfunctionpropertydatagram failed"},
    {"FUNCPROPSTATEREAD", kFuncProp, log_function_property, function_state_read,
     "solvo_tpuart_sendfunctionpropertydatagram failed"},
};

constexpr LineTaker kSpeaker{"SolvoModules->perform_module_solvospeaker_eibd", "SolvoSpeaker_eibd", "SOLVO speaker",
                             kSpeakerWords, {}, 0};
constexpr LineTaker kPropertyReadManager{"SolvoModules->perform_module_solvopropertyreadmanager_eibd",
                                         "SolvoPropertyReadManager_eibd", "SOLVO PROPERTY READ speaker",
                                         kPropertyReadWords, kPropertyReadPacing, 2};
constexpr LineTaker kFunctionPropertyManager{"SolvoModules->perform_module_solvofunctionpropertymanager_eibd",
                                             "SolvoFunctionPropertyManager_eibd", "SOLVO FUNCTION PROPERTY speaker",
                                             kFunctionPropertyWords, kFunctionPropertyPacing, 2};

constexpr LineTaker kAudioSpeaker{"SolvoAUDIOModules->perform_module_solvoaudiospeaker_eibd",
                                  "SolvoAUDIOSpeaker_eibd",
                                  "AUDIO speaker",
                                  kAudioSpeakerWords,
                                  {},
                                  0,
                                  "SolvoAUDIO",
                                  kSolvoAudioLocationUrlKey,
                                  "No solvoaudio_eibd_location_url property defined for this gateway: using default "
                                  "local:/tmp/eib"};

[[noreturn]] void take_lines(const LineTaker& taker, int pipe_end, const t_solvogateway& gateway) {
    const std::string head = taker.head;
    buschild::install_signals(head, taker.fatal_name, "problem");
    prockit::set_identity({head, taker.loop_name});
    std::string url = kKnxdLocalUrl;
    if (const char* value = get_solvoproperty_byname(taker.url_key, gateway))
        url = value;
    else
        warning("%s", taker.url_missing);
    prockit::log_loop_started();

    std::string previous = "0.0.0";
    buschild::serve_lines(pipe_end, head, [&](const std::string& line) {
        const std::string_view word = std::string_view(line).substr(0, line.find('|'));
        if (word.empty()) {
            error("%s read failed parsing 'Request' tag", head.c_str());
            buschild::fail();
        }
        const LineWord* found = nullptr;
        for (const LineWord& w : taker.words)
            if (lineproto::equals_nocase(word, w.word)) found = &w;
        if (found == nullptr) {
            error("%s unknown tag Request '%s' for sending an eibd datagram", head.c_str(), std::string(word).c_str());
            buschild::fail();
        }
        const Fields fields = buschild::take_fields(head, line, found->fields);
        found->log(head, taker.bus, fields);
        if (taker.destination_field != 0)
            std::this_thread::sleep_for(solvo_wait_before(taker.pacing, previous, fields[taker.destination_field]));
        if (found->send(url, fields) < 0) {
            error("%s %s", head.c_str(), found->failure);
            buschild::fail();
        }
        std::this_thread::sleep_for(taker.pacing.after);
    });
}

// What tells the audio listener from the bus one: its keys and texts, its
// connection, its frame parser and its line.
struct Listener {
    const char* head;
    const char* fatal_name;
    const char* loop_name;
    const char* family;  // "solvo": the properties' names in the warnings, "<family>_eibd_connect"
    const char* bus;     // "Decoded datagram from <bus>"
    const char* ip_key;
    const char* port_key;
    int (*connect)(const std::string& address, int port, int& connection);
    int (*parse)(int length, const uint8_t* frame, t_solvodatagram* record);
    std::optional<std::string> (*line)(const std::string& head, const t_solvodatagram& record,
                                       std::string_view received);
};

constexpr Listener kBusListener{"SolvoModules->perform_module_solvolistener_eibd",
                                "SolvoListener_eibd",
                                "SOLVO listener",
                                "solvo",
                                "Solvo",
                                kSolvoLocationIpKey,
                                kSolvoLocationPortKey,
                                solvo_eibd_connect,
                                buildsolvostructfromSolvodatagram,
                                solvo_listener_line};

constexpr Listener kAudioListener{"SolvoAUDIOModules->perform_module_solvoaudiolistener_eibd",
                                  "SolvoAUDIOListener_eibd",
                                  "AUDIO listener",
                                  "solvoaudio",
                                  "SolvoAUDIO",
                                  kSolvoAudioLocationIpKey,
                                  kSolvoAudioLocationPortKey,
                                  solvoaudio_eibd_connect,
                                  buildsolvoaudiostructfromSolvoAUDIOdatagram,
                                  solvoaudio_listener_line};

int read_port(const Listener& l, const t_solvogateway& gateway) {
    const char* value = get_solvoproperty_byname(l.port_key, gateway);
    if (value == nullptr) {
        warning("No %s_eibd_location_port property defined for this gateway: using default %d", l.family,
                kSolvoDefaultBusMonitorPort);
        return kSolvoDefaultBusMonitorPort;
    }
    const NumberRead n = whole_number(value, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < kLowestPort || n.value > kHighestPort) {
        error("%s error: invalid numeric argument for %s_eibd_location_port '%s', or a system port is used", l.head,
              l.family, value);
        buschild::fail();
    }
    return static_cast<int>(n.value);
}

[[noreturn]] void listen(const Listener& l, int notify_endpoint, const t_solvogateway& gateway) {
    const std::string head = l.head;
    buschild::install_signals(head, l.fatal_name, "corruption");
    prockit::set_identity({head, l.loop_name});
    // A gateway that is gone shows as a failed write, logged, not as a silent end by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::string address = "127.0.0.1";
    if (const char* value = get_solvoproperty_byname(l.ip_key, gateway))
        address = value;
    else
        warning("No %s_eibd_location_ip property defined for this gateway: using default 127.0.0.1", l.family);
    const int port = read_port(l, gateway);

    int connection = -1;
    if (!buschild::open_with_tries([&] { return l.connect(address, port, connection) == 0; }, kConnectTries,
                                   kConnectPause)) {
        error("%s %s_eibd_connect failed for eibd busmonitor service ip '%s', port '%d'", head.c_str(), l.family,
              address.c_str(), port);
        buschild::fail();
    }
    const UniqueFd stream(connection);
    prockit::log_loop_started();

    NotifyStreamReader reader(head);
    char received[kReceiveBytes];
    for (;;) {
        const ssize_t n = recv(stream.get(), received, sizeof received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error("%s recv reading response failed with error '%s' for BusMonitor (%s)", head.c_str(),
                  n == 0 ? "Success" : strerror(errno), n == 0 ? "server shutdown" : "transmission error");
            buschild::fail();
        }
        const std::string_view bytes(received, static_cast<size_t>(n));
        debug("%s Received datagram '%s'", head.c_str(), printable(bytes).c_str());
        for (const std::string& text : reader.take(bytes)) {
            const std::vector<uint8_t> frame = notify_frame_bytes(text);
            if (frame.size() > kSolvoFrameMaxBytes) {
                warning("%s frame of %zu bytes, more than the %zu a frame may have, dropped", head.c_str(),
                        frame.size(), kSolvoFrameMaxBytes);
                continue;
            }
            t_solvodatagram datagram;
            if (l.parse(static_cast<int>(frame.size()), frame.data(), &datagram) != 0)
                continue;
            const auto line = l.line(head, datagram, text);
            solvodatagramstaticfree(&datagram);
            if (!line) continue;
            debug("%s Decoded datagram from %s '%s'", head.c_str(), l.bus, line->c_str());
            if (!buschild::write_line(notify_endpoint, *line)) {
                error("%s write failed with error '%s'", head.c_str(), strerror(errno));
                buschild::fail();
            }
        }
    }
}

}  // namespace

std::chrono::milliseconds solvo_wait_before(const SolvoPacing& pacing, std::string& previous,
                                            std::string_view destination) {
    if (lineproto::equals_nocase(previous, destination)) return pacing.same_device;
    previous = std::string(destination);
    return pacing.other_device;
}

void perform_module_solvolistener_eibd(int notify_endpoint, t_solvogateway gateway) {
    listen(kBusListener, notify_endpoint, gateway);
}

void solvo_listener_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway) {
    listen(line == SolvoLine::Audio ? kAudioListener : kBusListener, notify_endpoint, gateway);
}

void solvo_speaker_body(SolvoLine line, int notify_endpoint, const t_solvogateway& gateway) {
    take_lines(line == SolvoLine::Audio ? kAudioSpeaker : kSpeaker, notify_endpoint, gateway);
}

void perform_module_solvospeaker_eibd(int notify_endpoint, t_solvogateway gateway) {
    take_lines(kSpeaker, notify_endpoint, gateway);
}

void perform_module_solvopropertyreadmanager_eibd(int notify_endpoint, t_solvogateway gateway) {
    take_lines(kPropertyReadManager, notify_endpoint, gateway);
}

void perform_module_solvofunctionpropertymanager_eibd(int notify_endpoint, t_solvogateway gateway) {
    take_lines(kFunctionPropertyManager, notify_endpoint, gateway);
}
