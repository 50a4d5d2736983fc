// The Securforce gateway's children (see SECURFORCEModules.h): the shared
// bodies of panel_children with Securforce's texts, framer and stuffing.
#include "SECURFORCEModules.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "SECURFORCEutil.h"
#include "bus_children.h"
#include "logging.h"
#include "panel_children.h"

namespace {

struct SecurforceChildren {
    static constexpr panelkids::Family kFamily{"SECURFORCEModules", "securforce", "SECURFORCE",
                                               "HVRA_SECURFORCE_SERIALPORT", kSecurforceDefaultDevice, B38400};
    static constexpr size_t kFramerBytes = sfcodec::kFramerBytes;
    // The speaker's own head names its refused writes, not the body's.
    static std::string speaker_write_head(const std::string&) {
        return "SECURFORCEModules->securforcespeaker_internal";
    }
    static constexpr bool kEthernetSpeakerLogsFailure = false;
    static int central(int section) { return retrieve_securforcecentraltype(section); }
    static sfcodec::Framer framer(int) { return sfcodec::Framer(); }
    static int listen(int pipe_end, int device, std::span<const uint8_t> bytes, sfcodec::Framer& framer, bool tcp,
                      const std::string&) {
        return securforcelistener_internal(pipe_end, device, bytes, framer, tcp);
    }
    static int speak(int device, std::span<const char> bytes, SecurforceSpeakerLines& lines, bool tcp,
                     const std::string&) {
        return securforcespeaker_internal(device, bytes, lines, tcp);
    }
};

}  // namespace

std::string build_securforce_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                       std::string_view e) {
    return panelkids::pipe_line(word, a, b, c, d, e);
}

int securforce_stuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& stuffed) {
    if (datagram.empty()) {
        error("SECURFORCEModules->securforce_stuff_datagram datagram is NULL or empty");
        return 2904;
    }
    stuffed = sfcodec::stuff(datagram);
    return 0;
}

int securforce_unstuff_datagram(std::span<const uint8_t> datagram, std::vector<uint8_t>& unstuffed) {
    if (datagram.empty()) {
        error("SECURFORCEModules->securforce_unstuff_datagram datagram is NULL or empty");
        return 2904;
    }
    unstuffed = sfcodec::unstuff(datagram);
    return 0;
}

int securforcelistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, sfcodec::Framer& framer,
                                bool tcp) {
    const char* head = "SECURFORCEModules->securforcelistener_internal";
    const sfcodec::Framer::Fed fed = framer.feed(bytes);
    for (const auto& event : fed.events) {
        using Kind = sfcodec::Framer::Event::Kind;
        if (event.kind == Kind::DigilanHint) {
            error("%s: we receive SYN 0x02 IND 0x05 TM 0x02 CMD 0x01 (no response from central by digilan); maube you "
                  "have cryptography enabled in the central?",
                  head);
            continue;
        }
        if (event.kind == Kind::UnknownStart) {
            error("%s: datagram starting with <SYN=%02X-IND(OVDL1)=%02X-TM(OVDL2)=%02X-CMD=%02X> is unknown", head,
                  event.bytes[0], event.bytes[1], event.bytes[2], event.bytes[3]);
            continue;
        }
        debug("%s Receiving datagram from SECURFORCE-CENTRAL using SECURFORCE protocol '%s' [ *isstart %d ] [ "
              "waitedlen %d ]",
              head, sfcodec::to_hex(event.bytes).c_str(), static_cast<int>(event.start),
              static_cast<int>(event.bytes.size()));
        std::vector<uint8_t> datagram = event.bytes;
        if (tcp) securforce_unstuff_datagram(event.bytes, datagram);
        uint8_t indicator = 0;
        char type = 0;
        char command = 0;
        std::string length;
        std::string payload;
        if (buildinfosfromsecurforcedatagram(0, datagram, indicator, type, command, length, payload) != 0) {
            error("%s error: cannot build infos for incoming datagram, skip", head);
            continue;
        }
        const std::string line =
            build_securforce_pipe_line("RECDGRAM", static_cast<char>(indicator), type, command, length, payload);
        if (!buschild::write_line(pipe_end, line)) {
            error("%s write failed with error %s", head, strerror(errno));
            close(device);
            return -1;
        }
    }
    return 0;
}

int securforcespeaker_internal(int device, std::span<const char> bytes, SecurforceSpeakerLines& lines, bool tcp) {
    const char* head = "SECURFORCEModules->securforcespeaker_internal";
    return panelkids::speak_lines(bytes, lines, head, [&](char type, char command, const std::string& payload) {
        verbose_info("[hvrad] Sending datagram to SECURFORCE: Type->'%c', Command->'%c', Payload->%s, Payload LEN ->%d",
                     type, command, payload.c_str(), 2);
        info("[hvrad] Sending datagram to SECURFORCE: Type->'%c', Command->'%c', Payload->%s, Payload LEN ->%d", type,
             command, payload.c_str(), 2);
        int length = 0;
        std::array<uint8_t, 8> datagram{};
        if (buildsecurforcedatagram(type, command, payload, length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for command '%c', continuing on the next request",
                  head, command);
            return panelkids::Sent::Skipped;
        }
        std::vector<uint8_t> out(datagram.begin(), datagram.end());
        if (tcp) securforce_stuff_datagram(datagram, out);
        errno = 0;
        if (!buschild::write_line(device, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))) {
            close(device);
            return panelkids::Sent::DeviceFailed;
        }
        debug("SECURFORCEModules->securforcespeaker_internal Sending datagram to SECURFORCE-CENTRAL using SECURFORCE "
              "protocol '%s'",
              sfcodec::to_hex(out).c_str());
        return panelkids::Sent::Sent;
    });
}

void perform_module_securforcelistener_serial(int notify_endpoint, gwskel::Section gateway) {
    panelkids::listener_serial<SecurforceChildren>(notify_endpoint, gateway);
}

void perform_module_securforcespeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    panelkids::speaker_serial<SecurforceChildren>(notify_endpoint, gateway);
}

void perform_module_securforcelistener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    panelkids::listener_ethernet<SecurforceChildren>(notify_endpoint, gateway);
}

void perform_module_securforcespeaker_ethernet(int notify_endpoint, gwskel::Section gateway) {
    panelkids::speaker_ethernet<SecurforceChildren>(notify_endpoint, gateway);
}
