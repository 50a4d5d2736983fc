// The EDP gateway's link children (see EDPModules.h).
#include "EDPModules.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "EDPutil.h"
#include "bus_children.h"
#include "line_protocol.h"
#include "logging.h"
#include "pipe_lines.h"
#include "whole_number.h"

namespace {

constexpr size_t kReceiveBytes = 1500;

void started(const char* kind) {
    const int pid = static_cast<int>(getpid());
    logged_info("[hvrad] EDPGateway ethernet %s service loop started pid=%i", kind, pid);
    info("[hvrad] EDPGateway ethernet %s service loop started pid=%i", kind, pid);
}

}  // namespace

void perform_module_edplistener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    const std::string head = "EDPModules->perform_module_edplistener_ethernet";
    buschild::install_signals_ending_with_child(head, "EDPListener_ethernet");
    started("listener");
    // One reader of the shared connection: two would tear a datagram that
    // arrives over two receives between them. The first section on the link
    // reads for all (the gateway hands each line to the section whose ids
    // it carries); a later section's listener only keeps its pipe.
    const gwskel::Gateway& running = gwskel::running();
    for (size_t i = 0; i < running.sections(); ++i) {
        const gwskel::Section& earlier = running.low(i).Gateway;
        if (earlier.Section_Id == gateway.Section_Id) break;
        if (!lineproto::starts_with_nocase(earlier.Name, "EDPETHERNET")) continue;
        info("[hvrad] EDPGateway ethernet listener of '%s' leaves the panel connection to the listener of '%s'",
             gateway.Name.c_str(), earlier.Name.c_str());
        for (;;) pause();
    }
    const int link = running.link();
    edpcodec::Framer framer;
    // Never more than the assembly buffer can take: a receive cannot overflow it.
    const auto receive = [&](uint8_t* b, size_t n) { return recv(link, b, std::min(n, framer.room()), 0); };
    const buschild::LinkEnds ends{.shutdown_timestamp = true, .closed = buschild::fail};
    buschild::read_link(head, kReceiveBytes, receive, [&](std::span<const uint8_t> bytes) {
        framer.append(bytes);
        for (;;) {
            const edpcodec::Framer::Step step = framer.next();
            if (step == edpcodec::Framer::Step::Wait) break;
            if (step == edpcodec::Framer::Step::NotEnough) {
                warning("%s There are not enought bytes in incoming buffer, skip evaluation onto next incoming "
                        "datagram",
                        head.c_str());
                break;
            }
            const std::span<const uint8_t> frame = framer.frame();
            t_edpcommand command;
            if (buildinfosfromedpdatagram(static_cast<int>(frame.size()), frame.data(), &command) != 0) {
                error("%s error: cannot build infos for incoming datagram, skip", head.c_str());
                continue;
            }
            if (!buschild::write_line(notify_endpoint, edpcodec::pipe_line(command))) {
                error("%s write failed with error %s", head.c_str(), strerror(errno));
                buschild::fail();
            }
        }
    }, ends);
}

void perform_module_edpspeaker_ethernet(int notify_endpoint, gwskel::Section) {
    const std::string head = "EDPModules->perform_module_edpspeaker_ethernet";
    buschild::install_signals_ending_with_child(head, "EDPSpeaker_ethernet");
    started("speaker");
    const int link = gwskel::running().link();
    static constexpr std::string_view kFields[] = {"Request",       "Flags",         "SequenceNumber",
                                                   "SourceID",      "DestinationID", "MajorFunction",
                                                   "MinorFunction", "PayloadLen",    "Payload"};
    const auto number = [](std::string_view field) {
        return static_cast<unsigned long>(whole_number(std::string(field), NumberRule::LeadingLong).value);
    };
    buschild::serve_lines(notify_endpoint, head, [&](const std::string& line) {
        const std::vector<std::string_view> f = pipelines::split_fields(line);
        if (f.size() < std::size(kFields)) {
            error("%s strtok failed parsing '%.*s' tag", head.c_str(), static_cast<int>(kFields[f.size()].size()),
                  kFields[f.size()].data());
            return;
        }
        const std::string major(f[5]), minor(f[6]), length(f[7]), payload(f[8]);
        info("[hvrad] Sending datagram to EDP: Major Function->'%s', Minor Function->%s, Payload LEN ->%s, "
             "Payload->%s",
             major.c_str(), minor.c_str(), length.c_str(), payload.c_str());
        t_edpcommand command;
        edpcommandstaticinit(command, -1, edpcodec::kProtocolId, edpcodec::kFrameVersion,
                             static_cast<uint8_t>(number(f[1])), static_cast<uint32_t>(number(f[2])),
                             static_cast<uint32_t>(number(f[3])), static_cast<uint32_t>(number(f[4])),
                             static_cast<uint8_t>(number(f[5])), static_cast<uint8_t>(number(f[6])),
                             static_cast<uint16_t>(number(f[7])), payload.c_str(), 255, -1);
        int frame_length = 0;
        std::vector<uint8_t> datagram;
        if (buildedpdatagram(&command, frame_length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for major function %s - minor function %s - payload "
                  "%s, continuing on the next request",
                  head.c_str(), major.c_str(), minor.c_str(), payload.c_str());
            return;
        }
        const ssize_t sent = send(link, datagram.data(), static_cast<size_t>(frame_length) + 2, MSG_NOSIGNAL);
        if (sent != frame_length + 2) error("%s write failed with error '%s'", head.c_str(), strerror(errno));
    });
}
