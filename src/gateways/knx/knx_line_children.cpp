// The listener and line-taker bodies of the KNX line children (see
// knx_line_children.h).
#include "knx_line_children.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "eibd_notify_stream.h"
#include "knx_link.h"
#include "line_protocol.h"
#include "logging.h"
#include "process_kit.h"
#include "unique_fd.h"
#include "textconv.h"
#include "whole_number.h"

namespace knxchild {

namespace {

constexpr int kConnectTries = 3;
constexpr std::chrono::milliseconds kConnectPause{50};
// The size of one receive, not a limit on a frame: a frame cut at this boundary is completed from
// the next receive by the stream reader.
constexpr size_t kReceiveBytes = 1024;
// Both ends are accepted: 1024 and 65535 pass, 1023 and 65536 end the child.
constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

// An absent property only warns and gives the default port, while a property that is present but
// unusable ends the child, so a mistyped port is not silently replaced.
int read_port(const Listener& l, const gwskel::Section& gateway) {
    const char* value = gwskel::property_byname(gateway, l.port_key);
    if (value == nullptr) {
        warning("No %s_eibd_location_port property defined for this gateway: using default %d", l.family,
                kDefaultBusMonitorPort);
        return kDefaultBusMonitorPort;
    }
    const NumberRead n = whole_number(value, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < kLowestPort || n.value > kHighestPort) {
        error("%s error: invalid numeric argument for %s_eibd_location_port '%s', or a system port is used", l.head,
              l.family, value);
        // The return below relies on this call not coming back, since n may hold no number here.
        buschild::fail();
    }
    return static_cast<int>(n.value);
}

}  // namespace

// With previous at "0.0.0", a line to "1.1.5" waits other_device and stores "1.1.5"; a second line
// to "1.1.5" then waits same_device. The caller must keep the same string from line to line, and
// only the last device is remembered, so alternating between two devices costs other_device each
// time.
std::chrono::microseconds wait_before(const Pacing& pacing, std::string& previous, std::string_view destination) {
    if (lineproto::equals_nocase(previous, destination)) return pacing.same_device;
    previous = std::string(destination);
    return pacing.other_device;
}

// Reads f[1] to f[6], so the word that uses it must have at least seven fields, as
// kPropertyReadFields does.
void log_property_read(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: Source->'%s', Destination->'%s', ObjectIndex->'%s', "
          "PropertyID->'%s', StartAddress->'%s', ElementCount->'%s'",
          head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str());
}

// Needs seven fields in the order of kFunctionPropertyFields; the payload is printed as it came.
void log_function_property(const std::string& head, const char* bus, const Fields& f) {
    debug("%s Sending datagram to %s/KNX bus: Source->'%s', Destination->'%s', ObjectIndex->'%s', "
          "PropertyID->'%s', PayloadLength->'%s', Payload->'%s'",
          head.c_str(), bus, f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(), f[5].c_str(), f[6].c_str());
}

void take_lines(const LineTaker& taker, int pipe_end, const gwskel::Section& gateway) {
    const std::string head = taker.head;
    buschild::install_signals(head, taker.fatal_name, "problem");
    prockit::set_identity({head, taker.loop_name});
    std::string url = kKnxdLocalUrl;
    if (const char* value = gwskel::property_byname(gateway, taker.url_key))
        url = value;
    else
        warning("%s", taker.url_missing);
    prockit::log_loop_started();

    // Lives outside the handler, which captures it by reference, so the pacing carries over from
    // one line to the next.
    std::string previous = "0.0.0";
    buschild::serve_lines(pipe_end, head, [&](const std::string& line) {
        // A line without '|' is taken whole as its word, because substr cuts the npos length to
        // the end; an empty line or one starting with '|' gives an empty word.
        const std::string_view word = std::string_view(line).substr(0, line.find('|'));
        if (word.empty()) {
            error("%s read failed parsing 'Request' tag", head.c_str());
            buschild::fail();
        }
        const LineWord* found = nullptr;
        // The search runs to the end of the table, so if two entries match without regard to case,
        // the later one is used.
        for (const LineWord& w : taker.words)
            if (lineproto::equals_nocase(word, w.word)) found = &w;
        if (found == nullptr) {
            error("%s unknown tag Request '%s' for sending an eibd datagram", head.c_str(), std::string(word).c_str());
            buschild::fail();
        }
        const Fields fields = buschild::take_fields(head, line, found->fields);
        // Logged before the wait and the send, so a telegram that then fails has already left its
        // line.
        found->log(head, taker.bus, fields);
        // Field 0 is the request word itself, which is why 0 can mean no pacing by device. Any
        // other index must exist in the fields of every word this taker accepts.
        if (taker.destination_field != 0)
            std::this_thread::sleep_for(wait_before(taker.pacing, previous, fields[taker.destination_field]));
        // Only a negative result is a failure; zero and positive results both count as sent.
        if (found->send(url, fields) < 0) {
            error("%s %s", head.c_str(), found->failure);
            buschild::fail();
        }
        // Applies to takers without a destination field too.
        std::this_thread::sleep_for(taker.pacing.after);
    });
}

void listen(const Listener& l, int notify_endpoint, const gwskel::Section& gateway) {
    const std::string head = l.head;
    buschild::install_signals(head, l.fatal_name, "corruption");
    prockit::set_identity({head, l.loop_name});
    // A gateway that is gone shows as a failed write, logged, not as a silent end by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);

    std::string address = "127.0.0.1";
    if (const char* value = gwskel::property_byname(gateway, l.ip_key))
        address = value;
    else
        warning("No %s_eibd_location_ip property defined for this gateway: using default 127.0.0.1", l.family);
    const int port = read_port(l, gateway);

    // Filled in by the connect call through its reference parameter; a try counts as successful
    // only when that call returns 0.
    int connection = -1;
    if (!buschild::open_with_tries([&] { return l.connect(address, port, connection) == 0; }, kConnectTries,
                                   kConnectPause)) {
        error("%s %s_eibd_connect failed for eibd busmonitor service ip '%s', port '%d'", head.c_str(), l.family,
              address.c_str(), port);
        buschild::fail();
    }
    const UniqueFd stream(connection);
    prockit::log_loop_started();

    // Kept across receives because it holds the beginning of a frame until the rest arrives.
    NotifyStreamReader reader(head);
    char received[kReceiveBytes];
    for (;;) {
        const ssize_t n = recv(stream.get(), received, sizeof received, 0);
        // A receive interrupted by a signal is repeated; this test must come before the next one,
        // which treats every negative result as fatal.
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed the stream. recv does not set errno then, so fixed texts are
        // logged in place of strerror.
        if (n <= 0) {
            error("%s recv reading response failed with error '%s' for BusMonitor (%s)", head.c_str(),
                  n == 0 ? "Success" : strerror(errno), n == 0 ? "server shutdown" : "transmission error");
            buschild::fail();
        }
        const std::string_view bytes(received, static_cast<size_t>(n));
        if (!l.logs_each_frame) debug("%s Received datagram '%s'", head.c_str(), printable_text(bytes).c_str());
        for (const std::string& text : reader.take(bytes)) {
            const std::vector<uint8_t> frame = notify_frame_bytes(text);
            // Checked before the conversion, so frame_line never gets more than max_frame_bytes; a
            // frame of exactly that size passes. Only this frame is dropped, and the loop goes on
            // with the next one of the same receive.
            if (frame.size() > l.max_frame_bytes) {
                warning("%s frame of %zu bytes, more than the %zu a frame may have, dropped", head.c_str(),
                        frame.size(), l.max_frame_bytes);
                continue;
            }
            // Must run before the frame is logged, since only its result tells whether the payload
            // is secret.
            const FrameLine out = l.frame_line(head, frame, text);
            if (l.logs_each_frame)
                debug("%s Received datagram '%s'", head.c_str(),
                      out.secret ? gwrequest::kNotPrinted.data() : printable_text(text).c_str());
            // Comes after the log of the received frame, so a skipped frame still shows there.
            if (!out.line) continue;
            // Secrecy affects the log alone: the gateway is sent the full line below.
            debug("%s Decoded datagram from %s '%s'", head.c_str(), l.bus,
                  out.secret ? gwrequest::kNotPrinted.data() : out.line->c_str());
            if (!buschild::write_line(notify_endpoint, *out.line)) {
                error("%s write failed with error '%s'", head.c_str(), strerror(errno));
                buschild::fail();
            }
        }
    }
}

}  // namespace knxchild
