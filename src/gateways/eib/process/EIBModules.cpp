// The TP-UART and eibd children of the EIB gateway (see EIBModules.h); the
// IP children are in eib_ip_children.cpp.
#include "EIBModules.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "eib_ip_children.h"
#include "EIButil.h"
#include "eib_bus_access.h"
#include "eib_children.h"
#include "eibd_notify_stream.h"
#include "knx_link.h"
#include "knx_telegrams.h"
#include "line_protocol.h"
#include "logging.h"
#include "whole_number.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSerialPortKey = "HVRA_EIB_TPUART_SERIALPORT";
constexpr const char* kModulesNotationKey = "HVRA_EIBGROUPS_ADDRESSLEVEL_NOTATION";
constexpr const char* kLocationIpKey = "HVRA_EIB_EIBDTPUART_LOCATIONIP";
constexpr const char* kLocationPortKey = "HVRA_EIB_EIBDTPUART_LOCATIONPORT";
constexpr const char* kLocationUrlKey = "HVRA_EIB_EIBDTPUART_LOCATIONURL";
constexpr const char* kDefaultSerialPort = "4001";
constexpr size_t kListenTableSize = 1500;
constexpr size_t kNotifyReceiveBytes = 255;
constexpr auto kTpuartSendPause = 500us;

// ---- TP-UART ----------------------------------------------------------------------------------

// The telegram in the hand-over slot: the kit's record, its payload copied
// (the kit's bytes live only during its call).
struct HeldTelegram {
    uint32_t dtime = 0;
    uint16_t modifier = 0;
    std::vector<uint8_t> dataBuf;
    uint8_t eisType = 0;
    uint8_t datalen = 0;
    uint8_t quality = 0;
};

// Shared between the kit's thread and the listener's loop; the two
// semaphores order every access (the callback fills the slot only between a
// take of tpuart_activate_callback and its release of
// tpuart_process_next_telegram, the loop reads it only between the opposite
// pair), so nothing else guards them.
std::array<t_eibgrouptolisten, kListenTableSize> registeredtpuarteibgroups{};
int registeredtpuarteibgroupsnumber = 0;
HeldTelegram TPUART_current_datagram;
unsigned long TPUART_current_datagramcid = 0;
std::counting_semaphore<1> tpuart_process_next_telegram{0};  // a telegram waits in the slot
std::counting_semaphore<1> tpuart_activate_callback{1};      // the slot is free

// The serial port property: its number, the default when missing
// (announced), or the end of the child when it is no port number.
int read_serial_port(const t_eibgateway& section, const std::string& head) {
    std::string text = kDefaultSerialPort;
    if (const auto value = get_eibproperty_byname(kSerialPortKey, section))
        text = *value;
    else
        warning("No tpuart_serial_port property defined for this gateway: using default 4001");
    const NumberRead n = whole_number(text, NumberRule::Strtol32NotEmpty);
    if (!n || n.value < 0 || n.value > 65535) {
        error("%s error: invalid numeric argument for tpuart_serial_port '%s'", head.c_str(), text.c_str());
        eibchild::fail();
    }
    return static_cast<int>(n.value);
}

void connect_tpuart(int port, const std::string& head) {
    if (!eibchild::open_with_tries([&] { return tpuart_connect(port) == 0; })) {
        error("%s tpuart_connect failed", head.c_str());
        eibchild::fail();
    }
}

// The line of the telegram in the slot, none when it is dropped (logged).
std::optional<std::string> tpuart_line(const std::string& head, const std::string& notation) {
    HeldTelegram& t = TPUART_current_datagram;
    if (t.datalen == 0) t.datalen = 1;
    if (t.dataBuf.size() < t.datalen) t.dataBuf.resize(t.datalen, 0);
    const t_eibgrouptolisten* entry = nullptr;
    for (int i = 0; i < registeredtpuarteibgroupsnumber; ++i) {
        if (registeredtpuarteibgroups[static_cast<size_t>(i)].Cid == TPUART_current_datagramcid) {
            entry = &registeredtpuarteibgroups[static_cast<size_t>(i)];
            break;
        }
    }
    if (entry == nullptr) {
        warning("%s error: no registered group address for the connection id %lu, dropping the datagram", head.c_str(),
                TPUART_current_datagramcid);
        return std::nullopt;
    }
    const uint16_t TPUART_current_datagramgra = entry->GroupAddress;
    const std::string received = convert_eibdatagramtohexstring({t.dataBuf.data(), t.datalen});
    debug("%s Received datagram '%s' from eibgroupaddress %d", head.c_str(), received.c_str(),
          static_cast<int>(TPUART_current_datagramgra));

    t_eibgroup group;
    eibgroupstaticinit(&group);
    const uint32_t packed = static_cast<uint32_t>(t.eisType) | static_cast<uint32_t>(t.datalen) << 8 |
                            static_cast<uint32_t>(t.quality) << 16;
    if (buildeibgroupfromTPUARTeibdatagram(static_cast<uint32_t>(TPUART_current_datagramcid),
                                           TPUART_current_datagramgra, t.dtime, t.modifier, t.dataBuf, packed,
                                           &group) != 0) {
        error("%s error: buildeibgroupfromTPUARTeibdatagram failed, continuing on the next incoming datagram",
              head.c_str());
        return std::nullopt;
    }
    const auto address = convert_eibgroupaddresstohexstring(group.GroupAddress, notation.c_str());
    if (!address) {
        error("%s error: convert_eibgroupaddresstohexstring failed, continuing on the next incoming datagram",
              head.c_str());
        return std::nullopt;
    }
    const std::string length = convert_datalengthtohexstring(group.Data.datalen);
    const auto payload = convert_payloadtohexstring(group.Data.datalen, group.Data.dataBuf.data());
    if (!payload) {
        error("%s error: convert_payloadtohexstring failed, continuing on the next incoming datagram", head.c_str());
        return std::nullopt;
    }
    return eib_build_message_to_gateway("SOURCEPHYSICALADDRESS_UNKNOWN", nullptr, *address, "MULTICASTGROUP", length,
                                        *payload);
}

// ---- eibd -------------------------------------------------------------------------------------

// The frame types of the listener's line, by DatagramType.
constexpr struct {
    int type;
    const char* frame;
} kFrameTypes[] = {
    {kDatagramGroupValue, "MULTICASTGROUP"},
    {kDatagramProperty, "UNICASTPROPERTY"},
    {kDatagramFunctionProperty, "UNICASTFUNCTION"},
    {kDatagramAddressRead, "PHYSICALADDRESSREAD"},
    {kDatagramAddressWrite, "PHYSICALADDRESSWRITE"},
    {kDatagramAddressResponse, "PHYSICALADDRESSRESPONSE"},
    {kDatagramDescriptorRead, "DEVICEDESCRIPTORREAD"},
    {kDatagramDescriptorResponse, "DEVICEDESCRIPTORRESPONSE"},
    {kDatagramRestart, "RESTART"},
};

const char* frame_type(int datagram_type) {
    for (const auto& row : kFrameTypes)
        if (row.type == datagram_type) return row.frame;
    return nullptr;
}

// A group value read: a group frame whose APCI's four high bits are 0.
bool is_group_value_read(std::span<const uint8_t> frame) {
    return frame.size() > 7 && (frame[5] & 0x80) != 0 && ((frame[6] & 0x03) << 2 | frame[7] >> 6) == 0;
}

[[noreturn]] void end_listener(int connection) {
    eib_eibd_disconnect(connection);
    eibchild::fail();
}

}  // namespace

// ---- TP-UART listener and speaker -----------------------------------------------------------------

int eiblistener_tpuart_callback_handler(uint16_t retval, unsigned long cid, const tpuart_state& state) {
    if (retval != 0) return 0;
    tpuart_activate_callback.acquire();
    TPUART_current_datagramcid = cid;
    HeldTelegram& t = TPUART_current_datagram;
    t.dtime = state.dtime;
    t.quality = state.quality;
    t.modifier = state.modifier;
    t.datalen = state.datalen;
    t.eisType = state.eisType;
    const size_t copied = std::max<size_t>(state.datalen, 1);
    if (state.dataBuf != nullptr)
        t.dataBuf.assign(state.dataBuf, state.dataBuf + copied);
    else
        t.dataBuf.assign(copied, 0);
    tpuart_process_next_telegram.release();
    return 0;
}

void perform_module_eiblistener_tpuart(int notify_endpoint, t_eibgateway gateway) {
    const std::string head = "EIBModules->perform_module_eiblistener_tpuart";
    eibchild::install_signals(head, "EIBListener_TPUART", "problem");
    const int port = read_serial_port(gateway, head);
    std::string notation = "3-Level";
    if (const auto value = get_eibproperty_byname(kModulesNotationKey, gateway))
        notation = *value;
    else
        warning("No ghvra_eibgroupsaddresslevel_notation property defined for this gateway: using default 3-Level");
    connect_tpuart(port, head);

    if (tpuart_eib_groups_listen_register(gateway.Section_Id, registeredtpuarteibgroups,
                                          registeredtpuarteibgroupsnumber,
                                          eiblistener_tpuart_callback_handler) != 0) {
        error("%s tpuart_eib_groups_listen_register failed", head.c_str());
        eibchild::fail();
    }

    for (;;) {
        tpuart_process_next_telegram.acquire();
        if (const auto line = tpuart_line(head, notation)) {
            debug("%s Decoded datagram from EIB/KNX '%s'", head.c_str(), line->c_str());
            if (!eibchild::write_line(notify_endpoint, *line)) {
                error("%s write failed with error %s", head.c_str(), strerror(errno));
                eibchild::fail();
            }
        }
        TPUART_current_datagram.dataBuf.clear();
        // The slot is free after every telegram, also after one that was dropped.
        tpuart_activate_callback.release();
    }
}

void perform_module_eibspeaker_tpuart(int notify_endpoint, t_eibgateway gateway) {
    const std::string head = "EIBModules->perform_module_eibspeaker_tpuart";
    eibchild::install_signals(head, "EIBSpeaker_TPUART", "problem");
    const int port = read_serial_port(gateway, head);
    connect_tpuart(port, head);
    eibchild::serve_commands(notify_endpoint, head, [&](const eibchild::Command& c) {
        debug("%s Sending datagram to EIB/KNX bus: GroupAddress->'%s', EisType->'%s', Payload->'%s'", head.c_str(),
              c.group.c_str(), c.type.c_str(), c.payload.c_str());
        if (lineproto::equals_nocase(c.request, "SETVALUE")) {
            // 1: a datagram lost without harm; the speaker goes on with its next line.
            if (tpuart_sendeibdatagram(c.group.c_str(), c.type.c_str(), c.payload.c_str()) < 0) {
                error("%s tpuart_sendeibdatagram failed", head.c_str());
                eibchild::fail();
            }
        } else if (lineproto::equals_nocase(c.request, "GETVALUE")) {
            if (tpuart_sendeibsyncread(c.group.c_str(), c.type.c_str()) < 0) {
                error("%s tpuart_sendsyncread failed", head.c_str());
                eibchild::fail();
            }
        } else {
            error("%s unknown tag Request '%s' for sending a tpuart datagram", head.c_str(), c.request.c_str());
            eibchild::fail();
        }
        std::this_thread::sleep_for(kTpuartSendPause);
    });
}

// ---- eibd listener and speaker --------------------------------------------------------------------

std::optional<std::string> eibd_listener_line(const std::string& head, std::string_view frame_hex) {
    debug("%s Received datagram '%s'", head.c_str(), std::string(frame_hex).c_str());
    const std::vector<uint8_t> frame = convert_hexstringtoeibdatagram(frame_hex);
    t_eibdatagram datagram;
    eibdatagramstaticinit(&datagram);
    if (buildeibstructfromEIBdatagram(frame, &datagram) != 0) {
        warning("%s error: buildeibstructfromEIBdatagram failed, continuing on the next incoming datagram",
                head.c_str());
        return std::nullopt;
    }
    if (is_group_value_read(frame)) {
        debug("%s group value read of %d carries no value, not reported", head.c_str(), datagram.ToGroupAddress);
        return std::nullopt;
    }
    const char* frame_kind = frame_type(datagram.DatagramType);
    if (frame_kind == nullptr) {
        warning("%s error: DatagramType %d has no frame type, continuing on the next incoming datagram", head.c_str(),
                datagram.DatagramType);
        return std::nullopt;
    }
    const std::string source = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(datagram.FromPhisycalAddress));
    std::optional<std::string> destination_physical;
    std::string group;
    if (datagram.ToGroupAddress < 0) {
        destination_physical = convert_eibphysicaladdresstohexstring(static_cast<uint16_t>(datagram.ToPhisycalAddress));
    } else {
        const auto address = convert_eibgroupaddresstohexstring(static_cast<uint32_t>(datagram.ToGroupAddress), "3-Level");
        if (!address) {
            error("%s error: convert_eibgroupaddresstohexstring failed, continuing on the next incoming datagram",
                  head.c_str());
            return std::nullopt;
        }
        group = *address;
    }
    const std::string length = convert_eibdatalengthtohexstring(datagram.RawPayloadBitLength);
    const auto payload = datagram.RawPayload.empty()
                             ? std::nullopt
                             : convert_eibpayloadtohexstring(static_cast<uint8_t>(datagram.RawPayload.size()),
                                                             datagram.RawPayload.data());
    if (!payload) {
        error("%s error: convert_eibpayloadtohexstring failed, continuing on the next incoming datagram", head.c_str());
        return std::nullopt;
    }
    eibdatagramstaticfree(&datagram);
    return eib_build_message_to_gateway(source, destination_physical ? destination_physical->c_str() : nullptr, group,
                                        frame_kind, length, *payload);
}

void perform_module_eiblistener_eibd_tpuart(int notify_endpoint, t_eibgateway gateway) {
    const std::string head = "EIBModules->perform_module_eiblistener_eibd_tpuart";
    eibchild::install_signals(head, "EIBListener_eibd_tpuart", "corruption");
    const auto location = get_eibproperty_byname(kLocationIpKey, gateway);
    if (!location) {
        error("%s error: no eibd_tpuart_location_ip property defined for this gateway", head.c_str());
        eibchild::fail();
    }
    const auto port_text = get_eibproperty_byname(kLocationPortKey, gateway);
    if (!port_text) {
        error("%s error: no eibd_tpuart_location_port property defined for this gateway", head.c_str());
        eibchild::fail();
    }
    const NumberRead port = whole_number(*port_text, NumberRule::Strtol32NotEmpty);
    if (!port || port.value < 1024 || port.value > 65535) {
        error("%s error: invalid numeric argument for eibd_tpuart_location_port '%s', or a system port is used",
              head.c_str(), port_text->c_str());
        eibchild::fail();
    }
    int connection = -1;
    if (!eibchild::open_with_tries(
            [&] { return eib_eibd_connect(*location, static_cast<int>(port.value), connection) == 0; })) {
        error("%s error: cannot connect to EIBD gateway location '%s', port %ld", head.c_str(), location->c_str(),
              static_cast<long>(port.value));
        eibchild::fail();
    }
    verbose_info("[hvrad] EIB listener from EIBD service loop started pid=%i", static_cast<int>(getpid()));
    logged_info("[hvrad] EIB listener from EIBD service loop started pid=%i", static_cast<int>(getpid()));

    NotifyStreamReader reader(head);
    char received[kNotifyReceiveBytes];
    for (;;) {
        const ssize_t n = recv(connection, received, sizeof received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int cause = n == 0 ? 0 : errno;
            error("%s recv reading response failed with error '%s' for BusMonitor (%s)", head.c_str(),
                  strerror(cause), n == 0 ? "server shutdown" : "transmission error");
            end_listener(connection);
        }
        for (const std::string& frame : reader.take(std::string_view(received, static_cast<size_t>(n)))) {
            const auto line = eibd_listener_line(head, frame);
            if (!line) continue;
            debug("%s Decoded datagram from EIB '%s'", head.c_str(), line->c_str());
            if (!eibchild::write_line(notify_endpoint, *line)) {
                error("%s write failed with error '%s'", head.c_str(), strerror(errno));
                end_listener(connection);
            }
        }
    }
}

std::optional<std::string> eibd_section_url(const t_eibgateway& gateway) {
    return get_eibproperty_byname(kLocationUrlKey, gateway);
}

void perform_module_eibspeaker_eibd_tpuart(int notify_endpoint, t_eibgateway gateway) {
    const std::string head = "EIBModules->perform_module_eibspeaker_eibd_tpuart";
    eibchild::install_signals(head, "EIBSpeaker_eibd_tpuart", "problem");
    const std::optional<std::string> named = eibd_section_url(gateway);
    const std::string url = named.value_or(kKnxdLocalUrl);
    if (!named) warning("No eibd_tpuart_localtion_url property defined for this gateway: using default local:/tmp/eib");
    eibchild::serve_commands(notify_endpoint, head, [&](const eibchild::Command& c) {
        debug("%s Sending datagram to EIB/KNX bus: GroupAddress->'%s', EisType->'%s', Payload->'%s'", head.c_str(),
              c.group.c_str(), c.type.c_str(), c.payload.c_str());
        int result = 0;
        if (lineproto::equals_nocase(c.request, "SETVALUE")) {
            result = eib_eibd_sendeibdatagram(url, c.group.c_str(), c.type.c_str(), c.payload.c_str());
        } else if (lineproto::equals_nocase(c.request, "GETVALUE")) {
            result = eib_eibd_sendeibsyncread(url, c.group.c_str(), c.type.c_str());
        } else {
            error("%s unknown tag Request '%s' for sending a tpuart datagram", head.c_str(), c.request.c_str());
            eibchild::fail();
        }
        if (result < 0) {
            error("%s eib_eibd_sendeibdatagram failed", head.c_str());
            eibchild::fail();
        }
    });
}
