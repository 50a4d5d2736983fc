// The Technolife security gateway's children (see TECHNOLIFEsecModules.h):
// the shared bodies of panel_children with this family's texts and its
// framer by central type.
#include "TECHNOLIFEsecModules.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "TECHNOLIFEsecutil.h"
#include "bus_children.h"
#include "logging.h"
#include "panel_children.h"

namespace {

struct TechnolifesecChildren {
    static constexpr panelkids::Family kFamily{"TECHNOLIFEsecModules", "technolifesec", "TECHNOLIFEsec",
                                               "HVRA_TECHNOLIFEsec_SERIALDEVICE", kTechnolifesecDefaultDevice, B9600};
    static constexpr size_t kFramerBytes = tlscodec::kFramerBytes;
    static std::string speaker_write_head(const std::string& head) { return head; }
    static constexpr bool kEthernetSpeakerLogsFailure = true;
    static int central(int section) { return retrieve_technolifeseccentraltype(section); }
    // The frame lengths depend on the central type.
    static tlscodec::Framer framer(int central) { return tlscodec::Framer(central); }
    static int listen(int pipe_end, int device, std::span<const uint8_t> bytes, tlscodec::Framer& framer, bool,
                      const std::string& head) {
        return technolifeseclistener_internal(pipe_end, device, bytes, framer, head);
    }
    static int speak(int device, std::span<const char> bytes, TechnolifesecSpeakerLines& lines, bool,
                     const std::string& head) {
        return technolifesecspeaker_internal(device, bytes, lines, head);
    }
};

}  // namespace

std::string build_technolifesec_pipe_line(std::string_view word, char a, char b, char c, std::string_view d,
                                          std::string_view e) {
    return panelkids::pipe_line(word, a, b, c, d, e);
}

int technolifeseclistener_internal(int pipe_end, int device, std::span<const uint8_t> bytes, tlscodec::Framer& framer,
                                   const std::string& head) {
    const tlscodec::Framer::Fed fed = framer.feed(bytes);
    for (const auto& event : fed.events) {
        uint8_t indicator = 0;
        char type = 0;
        char command = 0;
        std::string length;
        std::string payload;
        // The frame is unpacked again by its named function, which logs why it fails.
        if (buildinfosfromtechnolifesecdatagram(framer.central(), event.bytes, indicator, type, command, length,
                                                payload) != 0) {
            error("%s error: cannot build infos for incoming datagram, skip", head.c_str());
            continue;
        }
        const std::string line =
            build_technolifesec_pipe_line("RECDGRAM", static_cast<char>(indicator), type, command, length, payload);
        if (!buschild::write_line(pipe_end, line)) {
            error("%s write failed with error %s", head.c_str(), strerror(errno));
            close(device);
            return -1;
        }
    }
    if (fed.waiting)
        warning("%s There are not enought bytes in incoming buffer, skip evaluation onto next incoming datagram",
                head.c_str());
    return 0;
}

int technolifesecspeaker_internal(int device, std::span<const char> bytes, TechnolifesecSpeakerLines& lines,
                                  const std::string& head_text) {
    const char* head = head_text.c_str();
    return panelkids::speak_lines(bytes, lines, head, [&](char type, char command, const std::string& payload) {
        verbose_info("[hvrad] Sending datagram to TECHNOLIFEsec: Type->'%c', Command->'%c', Payload->%s, Payload LEN "
                     "->%d",
                     type, command, payload.c_str(), static_cast<int>(payload.size()));
        int length = 0;
        std::array<uint8_t, 7> datagram{};
        if (buildtechnolifesecdatagram(type, command, payload, length, datagram) != 0) {
            error("%s error: cannot build the requested datagram for command '%c', continuing on the next request",
                  head, command);
            return panelkids::Sent::Skipped;
        }
        errno = 0;
        if (!buschild::write_line(device,
                                  std::string_view(reinterpret_cast<const char*>(datagram.data()), datagram.size()))) {
            close(device);
            return panelkids::Sent::DeviceFailed;
        }
        info("%s Sending datagram to TECHNOLIFEsec-CENTRAL using TECHNOLIFEsec protocol '%s' - datagramlen %d", head,
             tlscodec::to_hex(datagram).c_str(), length);
        return panelkids::Sent::Sent;
    });
}

void perform_module_technolifeseclistener_serial(int notify_endpoint, gwskel::Section gateway) {
    panelkids::listener_serial<TechnolifesecChildren>(notify_endpoint, gateway);
}

void perform_module_technolifesecspeaker_serial(int notify_endpoint, gwskel::Section gateway) {
    panelkids::speaker_serial<TechnolifesecChildren>(notify_endpoint, gateway);
}

void perform_module_technolifeseclistener_ethernet(int notify_endpoint, gwskel::Section gateway) {
    panelkids::listener_ethernet<TechnolifesecChildren>(notify_endpoint, gateway);
}

void perform_module_technolifesecspeaker_ethernet(int notify_endpoint, gwskel::Section gateway) {
    panelkids::speaker_ethernet<TechnolifesecChildren>(notify_endpoint, gateway);
}
