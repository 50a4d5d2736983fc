// The IP gateway children of the EIB gateway (see eib_ip_children.h).
#include "eib_ip_children.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EIBModules.h"
#include "EIButil.h"
#include "bus_children.h"
#include "eib_children.h"
#include "knx_telegrams.h"
#include "line_protocol.h"
#include "pipe_lines.h"
#include "sockets.h"
#include "unique_fd.h"
#include "logging.h"
#include "whole_number.h"

namespace {

using namespace std::chrono_literals;

// ---- The family ----------------------------------------------------------------------------

using SetBuilder = int (*)(const char*, const char*, const char*, size_t&, std::span<uint8_t>, SourceAddress);
using GetBuilder = int (*)(const char*, const char*, size_t&, std::span<uint8_t>, SourceAddress);
using Parser = int (*)(std::span<const uint8_t>, t_eibgroup*);

struct IpFamily {
    std::string_view listener_name;      // in the fatal-signal lines
    std::string_view speaker_name;
    std::string_view listener_function;  // heads the lines: "EIBModules-><function>"
    std::string_view speaker_function;
    std::string_view device;             // "cannot connect to <device> address ..."
    std::string_view keys;               // "IGS": HVRA_EIB_IGS_MULTICASTADDRESS ...
    std::string_view default_address;
    long default_port;
    long default_device;
    Parser parse;
    SetBuilder build_set;
    GetBuilder build_get;
    size_t datagram_bytes;               // the speaker's datagram buffer
};

constexpr IpFamily kAbbFamily{"EIBListener_IP_ABB", "EIBSpeaker_IP_ABB", "perform_module_eiblistener_ip_ABB",
                        "perform_module_eibspeaker_ip_ABB", "ABB IGS", "IGS", "239.192.39.238", 51000, 151,
                        buildeibgroupfromABBeibdatagram, buildABBeibsetdatagram, buildABBeibgetdatagram, 40};
constexpr IpFamily kSiemensFamily{"EIBListener_IP_SIEMENS", "EIBSpeaker_IP_SIEMENS", "perform_module_eiblistener_ip_SIEMENS",
                            "perform_module_eibspeaker_ip_SIEMENS", "SIEMENS IPInterface", "IPR", "224.0.23.12", 3671,
                            2, buildeibgroupfromSIEMENSeibdatagram, buildSIEMENSeibsetdatagram,
                            buildSIEMENSeibgetdatagram, 42};

// A number property: its key after "HVRA_EIB_<IGS|IPR>_", its name in the
// lines, its range, and its default: a number of its own, or the family's.
enum class Default { Own, FamilyPort, FamilyDevice };
struct NumberKey {
    std::string_view suffix;
    std::string_view name;
    long low, high;
    Default from;
    long own = 0;
    std::string_view shown = {};  // the default as the warning shows it; empty: the number
};
constexpr NumberKey kPort{"MULTICASTPORT", "eib_multicast_port", 1024, 65535, Default::FamilyPort};
constexpr NumberKey kTtl{"MULTICASTTTL", "packet_timetolive", 0, 15, Default::Own, 1};
constexpr NumberKey kLoopback{"LOOPBACKENABLE", "eib_loopbackenable", 0, 1, Default::Own, 0, "False"};
constexpr NumberKey kZone{"SOURCE_ADDRESS_ZONE", "source physical address zone", 0, 15, Default::Own, 1};
constexpr NumberKey kLine{"SOURCE_ADDRESS_LINE", "source physical address line", 0, 15, Default::Own, 1};
constexpr NumberKey kDevice{"SOURCE_ADDRESS_DEVICE", "source physical address device", 0, 255, Default::FamilyDevice};

constexpr const char* kIpNotationKey = "HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION";
constexpr size_t kDatagramBytes = 65536;
constexpr auto kSendPause = 50000us;

// The child's own view of who it is and where it sends.
struct Child {
    const IpFamily& family;
    const t_eibgateway& section;
    bool listener;
    std::string head;  // "EIBModules->perform_module_eiblistener_ip_ABB"

    std::string key(std::string_view suffix) const {
        return "HVRA_EIB_" + std::string(family.keys) + "_" + std::string(suffix);
    }
};

using eibchild::fail;

void install_signals(const Child& c) {
    eibchild::install_signals(c.head, std::string(c.listener ? c.family.listener_name : c.family.speaker_name),
                              c.listener ? "corruption" : "problem");
}

std::string read_address(const Child& c) {
    if (auto value = get_eibproperty_byname(c.key("MULTICASTADDRESS").c_str(), c.section)) return *value;
    warning("No eib_multicast_address property defined for this gateway: using default %s",
            std::string(c.family.default_address).c_str());
    return std::string(c.family.default_address);
}

// The property's number, its default when it is missing (announced), or the
// end of the child when it is not a whole decimal number within its range.
long read_number(const Child& c, const NumberKey& k) {
    const long fallback = k.from == Default::FamilyPort     ? c.family.default_port
                          : k.from == Default::FamilyDevice ? c.family.default_device
                                                            : k.own;
    const auto value = get_eibproperty_byname(c.key(k.suffix).c_str(), c.section);
    if (!value) {
        const std::string shown = k.shown.empty() ? std::to_string(fallback) : std::string(k.shown);
        warning("No %s property defined for this gateway: using default %s", std::string(k.name).c_str(),
                shown.c_str());
        return fallback;
    }
    const NumberRead n = whole_number(*value, NumberRule::Strtol32NotEmpty);
    if (n && n.value >= k.low && n.value <= k.high) return n.value;
    const bool system_port = c.listener && k.from == Default::FamilyPort;
    error("%s error: invalid numeric argument for %s '%s'%s", c.head.c_str(), std::string(k.name).c_str(),
          value->c_str(), system_port ? ", or a system port is used" : "");
    fail();
}

std::string read_notation(const Child& c) {
    if (auto value = get_eibproperty_byname(kIpNotationKey, c.section)) return *value;
    warning("No ghvra_eibgroupsaddresslevel_notation property defined for this gateway: using default 3-Level");
    return "3-Level";
}

SourceAddress read_source(const Child& c) {
    SourceAddress source;
    source.zone = static_cast<uint8_t>(read_number(c, kZone));
    source.line = static_cast<uint8_t>(read_number(c, kLine));
    source.device = static_cast<uint8_t>(read_number(c, kDevice));
    return source;
}

// A few tries, a little apart: a group join can fail while the interface comes up.
template <class Open>
UniqueFd connect_with_tries(const Child& c, const std::string& address, long port, Open open) {
    UniqueFd fd;
    if (eibchild::open_with_tries([&] {
            fd.reset(open());
            return static_cast<bool>(fd);
        }))
        return fd;
    error("%s error: cannot connect to %s address '%s', port %ld", c.head.c_str(), std::string(c.family.device).c_str(),
          address.c_str(), port);
    fail();
}

// ---- Listener ---------------------------------------------------------------------------------

// One received datagram to its pipe line; none when it is not a telegram to report.
std::optional<std::string> report_line(const Child& c, std::span<const uint8_t> datagram, const std::string& notation) {
    t_eibgroup group;
    eibgroupstaticinit(&group);
    if (c.family.parse(datagram, &group) != 0) return std::nullopt;
    const char* head = c.head.c_str();
    const auto address = convert_eibgroupaddresstohexstring(group.GroupAddress, notation.c_str());
    if (!address) {
        error("%s error: convert_eibgroupaddresstohexstring failed, continuing on the next incoming datagram", head);
        return std::nullopt;
    }
    const std::string length = convert_datalengthtohexstring(group.Data.datalen);
    // The parser keeps one byte for a value carried in the APCI byte, shown as one byte.
    const auto payload = group.Data.dataBuf.empty()
                             ? std::nullopt
                             : convert_payloadtohexstring(group.Data.datalen, group.Data.dataBuf.data());
    if (!payload) {
        error("%s error: convert_payloadtohexstring failed, continuing on the next incoming datagram", head);
        return std::nullopt;
    }
    eibgroupstaticfree(&group);
    return eib_build_message_to_gateway("SOURCEPHYSICALADDRESS_UNKNOWN", nullptr, *address, "MULTICASTGROUP", length,
                                        *payload);
}

[[noreturn]] void run_listener(const IpFamily& family, int notify_endpoint, const t_eibgateway& section) {
    const Child c{family, section, true, "EIBModules->" + std::string(family.listener_function)};
    install_signals(c);
    const char* head = c.head.c_str();
    const std::string address = read_address(c);
    const long port = read_number(c, kPort);
    const std::string notation = read_notation(c);
    read_number(c, kLoopback);  // tested here, used by the speaker only
    const UniqueFd socket = connect_with_tries(c, address, port, [&] {
        return make_localudpclient_socket_incoming(address, static_cast<int>(port));
    });
    read_source(c);  // tested here too: an invalid sender stops both children

    const auto receive = [&socket](uint8_t* b, size_t n) { return recvfrom(socket.get(), b, n, 0, nullptr, nullptr); };
    const buschild::LinkEnds ends{.failed_call = "recvfrom", .quote_cause = true};
    buschild::read_link(c.head, kDatagramBytes, receive, [&](std::span<const uint8_t> received) {
        debug("%s Received datagram '%s'", head, convert_eibdatagramtohexstring(received).c_str());
        const auto line = report_line(c, received, notation);
        if (!line) return;
        debug("%s Decoded datagram from EIB/KNX '%s'", head, line->c_str());
        if (!eibchild::write_line(notify_endpoint, *line)) {
            error("%s write failed with error '%s'", head, strerror(errno));
            fail();
        }
    }, ends);
}

// ---- Speaker ----------------------------------------------------------------------------------

struct Speaker {
    const Child& c;
    int socket;
    sockaddr_in destination;
    SourceAddress source;
    std::vector<uint8_t> datagram;

    // One command from the gateway: the datagram sent (true), or nothing to
    // send for it (false, the next line is handled at once). Fatal on a
    // failed send.
    bool speak(const eibchild::Command& command) {
        const char* head = c.head.c_str();
        const std::string& request = command.request;
        const std::string& group = command.group;
        const std::string& type = command.type;
        const std::string& payload = command.payload;
        debug("%s Sending datagram to EIB/KNX bus: GroupAddress->'%s', EisType->'%s', Payload->'%s'", head,
              group.c_str(), type.c_str(), payload.c_str());
        std::fill(datagram.begin(), datagram.end(), 0);
        size_t length = 0;
        int built = -1;
        if (lineproto::equals_nocase(request, "SETVALUE")) {
            built = c.family.build_set(group.c_str(), type.c_str(), payload.c_str(), length, datagram, source);
        } else if (lineproto::equals_nocase(request, "GETVALUE")) {
            built = c.family.build_get(group.c_str(), type.c_str(), length, datagram, source);
        } else {
            error("%s unknown tag Request '%s' for building an igs datagram, continuing on the next request", head,
                  request.c_str());
            return false;
        }
        if (built != 0) return false;
        const std::span<const uint8_t> bytes(datagram.data(), length);
        debug("%s Sending datagram to EIB/KNX bus '%s'", head, convert_eibdatagramtohexstring(bytes).c_str());
        ssize_t sent;
        do {
            sent = sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                          sizeof destination);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            error("%s sendto failed with error '%s'", head, strerror(errno));
            fail();
        }
        return true;
    }
};

[[noreturn]] void run_speaker(const IpFamily& family, int notify_endpoint, const t_eibgateway& section) {
    const Child c{family, section, false, "EIBModules->" + std::string(family.speaker_function)};
    install_signals(c);
    const std::string address = read_address(c);
    const long port = read_number(c, kPort);
    const long ttl = read_number(c, kTtl);
    const long loopback = read_number(c, kLoopback);
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(static_cast<uint16_t>(port));
    const bool valid_address = inet_pton(AF_INET, address.c_str(), &destination.sin_addr) == 1;
    const UniqueFd socket = connect_with_tries(c, address, port, [&] {
        // A group that is no address could never be sent to: no socket for it.
        return valid_address ? make_localudpclient_socket_outgoing(address, static_cast<int>(port),
                                                                   static_cast<unsigned char>(ttl),
                                                                   static_cast<int>(loopback))
                             : -1;
    });
    Speaker speaker{c, socket.get(), destination, read_source(c), std::vector<uint8_t>(family.datagram_bytes)};

    eibchild::serve_commands(notify_endpoint, c.head, [&](const eibchild::Command& command) {
        if (speaker.speak(command)) std::this_thread::sleep_for(kSendPause);
    });
}

}  // namespace

std::string eib_build_message_to_gateway(const std::string& sourcephysicaladdress,
                                         const char* destinationphysicaladdress,
                                         const std::string& destinationgroupaddress, const std::string& frametype,
                                         const std::string& datalength, const std::string& payload) {
    const std::string destination =
        destinationphysicaladdress != nullptr ? std::string(destinationphysicaladdress) : destinationgroupaddress;
    return pipelines::join_line({"RECDGRAM", sourcephysicaladdress, destination, frametype, datalength, payload});
}

void perform_module_eiblistener_ip_ABB(int notify_endpoint, t_eibgateway gateway) {
    run_listener(kAbbFamily, notify_endpoint, gateway);
}
void perform_module_eibspeaker_ip_ABB(int notify_endpoint, t_eibgateway gateway) {
    run_speaker(kAbbFamily, notify_endpoint, gateway);
}
void perform_module_eiblistener_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway) {
    run_listener(kSiemensFamily, notify_endpoint, gateway);
}
void perform_module_eibspeaker_ip_SIEMENS(int notify_endpoint, t_eibgateway gateway) {
    run_speaker(kSiemensFamily, notify_endpoint, gateway);
}
